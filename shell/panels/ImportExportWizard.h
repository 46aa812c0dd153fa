#pragma once
#include <QDialog>
#include <functional>

class QRadioButton;
class TCookieMirror;

// The import/export wizard: favorites from or to an HTML bookmark file, cookies from or to a
// cookies.txt file. The user picks the direction here and the file in the file dialog that
// follows; a file that cannot be read or written is reported in an error box.
class TImportExportWizard : public QDialog {
    Q_OBJECT
public:
    TImportExportWizard(TCookieMirror* cookies, QWidget* parent = nullptr);

    QString FavoritesFolder; // exported from
    QString ImportFolder;    // favorites are imported into
    QString FileFolder;      // the file dialogs start here
    std::function<void()> OnFavoritesChanged;

private:
    void run();
    TCookieMirror* FCookies;
    QRadioButton* FChoices[4];
};
