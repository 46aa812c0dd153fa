#include "AddressCompleter.h"

#include "HistoryStore.h"
#include "TypedUrls.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QSet>
#include <QStringListModel>

TAddressCompleter::TAddressCompleter(QComboBox* box)
    : QCompleter(box), FModel(new QStringListModel(this)) {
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

bool TAddressCompleter::eventFilter(QObject* watched, QEvent* event) {
    // Before the edit handles the key, so the completion it starts sees the current lists.
    if (event->type() == QEvent::FocusIn || (event->type() == QEvent::KeyPress && FStale))
        Reload();
    return QCompleter::eventFilter(watched, event);
}
