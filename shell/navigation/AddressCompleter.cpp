#include "AddressCompleter.h"

#include "HistoryStore.h"
#include "TypedUrls.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QSignalBlocker>
#include <QStringListModel>

TAddressCompleter::TAddressCompleter(QComboBox* box)
    : QCompleter(box), FBox(box), FModel(new QStringListModel(this)) {
    setModel(FModel);
    setCompletionMode(QCompleter::InlineCompletion);
    setCaseSensitivity(Qt::CaseInsensitive);
    setModelSorting(QCompleter::UnsortedModel); // the first match in list order wins
    box->setCompleter(this);
    // Keys and focus reach the box first, which hands them to its edit past the edit's filters.
    box->installEventFilter(this);
    box->lineEdit()->installEventFilter(this);
    connect(&platform::HistoryStore::Default(), &platform::HistoryStore::Changed, this,
            &TAddressCompleter::Invalidate);
}

QStringList TAddressCompleter::Candidates(const QStringList& typed, const QStringList& visited) {
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QString& s) {
        if (!s.isEmpty() && !seen.contains(s)) {
            seen.insert(s);
            out.append(s);
        }
    };
    static const QString http = QStringLiteral("http://");
    for (const QStringList* list : {&typed, &visited})
        for (const QString& url : *list) {
            add(url);
            // Without the scheme it still opens the same address.
            if (url.startsWith(http, Qt::CaseInsensitive))
                add(url.mid(http.size()));
        }
    return out;
}

void TAddressCompleter::Reload() {
    FModel->setStringList(Candidates(platform::TypedUrls::List(),
                                     platform::HistoryStore::Default().RecentUrls(MaxVisited)));
    FStale = false;
}

void TAddressCompleter::FillDropDown() {
    const QStringList typed = platform::TypedUrls::List();
    QStringList shown;
    for (int i = 0; i < FBox->count(); ++i)
        shown.append(FBox->itemText(i));
    if (shown == typed)
        return;
    // Changed from here: the box's own change events must not take it for a choice.
    const QSignalBlocker block(FBox);
    const QString text = FBox->currentText();
    FBox->clear();
    FBox->addItems(typed);
    FBox->setCurrentIndex(-1);
    FBox->setEditText(text);
}

namespace {
bool opensDropDown(QObject* watched, QObject* box, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        return watched == box; // a press on the edit places the cursor
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->key() == Qt::Key_F4 || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) &&
                                        (key->modifiers() & Qt::AltModifier));
}
} // namespace

bool TAddressCompleter::eventFilter(QObject* watched, QEvent* event) {
    if (opensDropDown(watched, FBox, event))
        FillDropDown();
    // Before the edit handles the key, so the completion it starts sees the current lists.
    if (event->type() == QEvent::FocusIn || (event->type() == QEvent::KeyPress && FStale))
        Reload();
    return QCompleter::eventFilter(watched, event);
}
