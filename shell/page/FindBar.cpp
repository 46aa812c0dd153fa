/*
 * Builds the Find bar as one row of widgets and searches the page of whichever browser the Browser
 * callback returns at each call. Next, Previous, Enter and Shift+Enter all lead to Find, which
 * sets the engine's flags and writes the match count into FindStatus; Close and Esc hide the bar
 * and clear the page's highlights. FLastMatchCase and FLastBrowser remember the options and
 * browser of the running search, so a change of either starts a fresh one. Editing the text or
 * toggling the case clears the status.
 */
#include "FindBar.h"

#include "Application.h"
#include "EmbeddedWB.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QStringLiteral("Find:"), this);
    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    label->setBuddy(FindText);
    FindNext = new QToolButton(this);
    FindNext->setObjectName(QStringLiteral("FindNext"));
    FindNext->setText(QStringLiteral("Next"));
    FindPrevious = new QToolButton(this);
    FindPrevious->setObjectName(QStringLiteral("FindPrevious"));
    FindPrevious->setText(QStringLiteral("Previous"));
    FindMatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    FindMatchCase->setObjectName(QStringLiteral("FindMatchCase"));
    // A click leaves the typing where it was; the keyboard still reaches it by Tab.
    FindMatchCase->setFocusPolicy(Qt::TabFocus);
    FindStatus = new QLabel(this);
    FindStatus->setObjectName(QStringLiteral("FindStatus"));
    FindClose = new QToolButton(this);
    FindClose->setObjectName(QStringLiteral("FindClose"));
    FindClose->setText(QStringLiteral("Close"));
    row->addWidget(label);
    row->addWidget(FindText, 1);
    row->addWidget(FindNext);
    row->addWidget(FindPrevious);
    row->addWidget(FindMatchCase);
    row->addWidget(FindStatus, 1);
    row->addWidget(FindClose);

    // The filter lets eventFilter see Enter in the text box before the line edit handles it.
    FindText->installEventFilter(this);
    connect(FindNext, &QToolButton::clicked, this,
            [this] { platform::Guard([&] { Find(false); }); });
    connect(FindPrevious, &QToolButton::clicked, this,
            [this] { platform::Guard([&] { Find(true); }); });
    // A new text or case is a new search: the old count no longer tells anything.
    connect(FindText, &QLineEdit::textChanged, FindStatus, &QLabel::clear);
    connect(FindMatchCase, &QCheckBox::toggled, FindStatus, &QLabel::clear);
    connect(FindClose, &QToolButton::clicked, this, [this] { platform::Guard([&] { Close(); }); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc works while the focus is anywhere inside the bar, not only on the bar widget itself.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { platform::Guard([&] { Close(); }); });
    // The bar starts hidden; Open shows it.
    hide();
}

QString TFindBar::Text() const {
    return FindText->text();
}

void TFindBar::Open() {
    show();
    FindText->setFocus(Qt::ShortcutFocusReason);
    // With all selected, typing replaces the previous search text.
    FindText->selectAll();
}

void TFindBar::Close() {
    hide();
    FindStatus->clear();
    // The page's marks go with the bar, and the page has the focus again.
    if (platform::TEmbeddedWB* b = Browser ? Browser() : nullptr) {
        // An empty search text clears the engine's highlighted matches.
        b->page()->findText(QString());
        b->setFocus(Qt::OtherFocusReason);
    }
}

void TFindBar::Find(bool backward) {
    platform::TEmbeddedWB* b = Browser ? Browser() : nullptr;
    const QString text = FindText->text();
    // Without a browser or text nothing is searched, and the status keeps what it showed.
    if (!b || text.isEmpty())
        return;
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    if (FindMatchCase->isChecked())
        flags |= QWebEnginePage::FindCaseSensitively;
    // The engine takes the same text again as "find the next" under the first search's options:
    // another case choice starts afresh.
    if (FindMatchCase->isChecked() != FLastMatchCase || b != FLastBrowser) {
        b->page()->findText(QString());
        FLastMatchCase = FindMatchCase->isChecked();
        FLastBrowser = b;
    }
    // The result arrives later, asynchronously; the guarded pointer lets the callback skip a label
    // that has been destroyed by then.
    QPointer<QLabel> status = FindStatus;
    b->page()->findText(text, flags, [status](const QWebEngineFindTextResult& result) {
        if (!status)
            return;
        // For example, the third of five matches shows "3 of 5"; no match shows "not found".
        status->setText(result.numberOfMatches() == 0 ? QStringLiteral("not found")
                                                      : QStringLiteral("%1 of %2")
                                                            .arg(result.activeMatch())
                                                            .arg(result.numberOfMatches()));
    });
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FindText && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift held makes the search go backward.
            platform::Guard([&] { Find(key->modifiers() & Qt::ShiftModifier); });
            // Returning true consumes Enter, so the line edit does not handle it again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
