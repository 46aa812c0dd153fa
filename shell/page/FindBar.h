#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
#include "EmbeddedWB.h"

// The browser's Find: a bar under the pages with the text to find, Next, Previous and Match
// case. Enter finds the next match, Shift+Enter the one before, Esc closes the bar. It searches
// the page of whichever browser Browser gives at the time; the status names the match shown
// ("2 of 5") or says "not found".
class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(QWidget* parent = nullptr);

    std::function<platform::TEmbeddedWB*()> Browser;

    // Shows the bar with the text it last had, all of it selected, and gives it the focus.
    void Open();
    void Close();
    void Find(bool backward);
    QString Text() const;

    QLineEdit* FindText = nullptr;
    QToolButton* FindNext = nullptr;
    QToolButton* FindPrevious = nullptr;
    QCheckBox* FindMatchCase = nullptr;
    QLabel* FindStatus = nullptr;
    QToolButton* FindClose = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FLastMatchCase = false;
    QPointer<platform::TEmbeddedWB> FLastBrowser;
};
