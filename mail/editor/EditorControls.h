#pragma once
// Controls and dialogs of the message editor's page that the toolkit has no exact twin for.

#include "richedit/RVPrint.h"
#include "richedit/RichViewEdit.h"
#include "richedit/RvHtmlImporter.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <functional>

// A combo box that tells when its list drops down and when it closes again.
class TEditorComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    std::function<void()> OnDropDown;
    std::function<void()> OnCloseUp;

    // The entry highlighted in the dropped-down list; -1 when none is or the list is closed.
    int HighlightedIndex() const;

    void showPopup() override;
    void hidePopup() override;

private:
    bool FDropped = false;
};

// The font dialog of the editor: the font it offers, then the font chosen.
class TFontDialog {
public:
    TFontDialog();
    QFont Font;
    bool Execute();
};

// The colour dialog of the editor: the colour it offers, then the colour chosen.
class TColorDialog {
public:
    QColor Color = Qt::black;
    bool Execute();
};
