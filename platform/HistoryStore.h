#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QSqlQuery;

namespace platform {

// The keys a listing of the store can be ordered by.
enum class HistoryField { LastVisited, Title, Url, LastUpdated, Expires };
// Where a listing's search text has to occur.
enum class HistoryMatch { Url, Title, Both };

// One visited address as the history store keeps it. Dates are local date-times; an invalid
// date-time stands for "none".
struct HistoryEntry {
    QString Url;
    QString Title;
    QDateTime LastVisited;
    QDateTime LastUpdated; // the last time the entry was written (visit or title)
    QDateTime Expires;     // LastVisited + DaysToKeep
    int VisitCount = 0;
};

// The browser's URL history: one row per address in an SQLite file. Every browser control
// feeds the shared store (Default); windows list, delete and clear it.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr int DaysToKeep = 20;

    // Opens (and creates) the store in the given file; IsOpen tells whether that worked.
    explicit HistoryStore(const QString& fileName, QObject* parent = nullptr);
    ~HistoryStore() override;

    // The program's store, "History.sqlite" in the user's data folder, opened on first use and
    // freed with the application; expired entries are dropped when it opens.
    static HistoryStore& Default();
    static QString DefaultFileName();

    bool IsOpen() const { return FOpen; }
    QString FileName() const { return FFileName; }

    // A completed visit: adds the address, or moves its visit time on and counts the visit.
    // A non-empty title replaces the stored one.
    bool AddVisit(const QString& url, const QString& title = {},
                  const QDateTime& when = QDateTime::currentDateTime());
    // A page's new title; false when the address is not in the store.
    bool SetTitle(const QString& url, const QString& title,
                  const QDateTime& when = QDateTime::currentDateTime());

    std::optional<HistoryEntry> Find(const QString& url) const;
    QList<HistoryEntry> Entries() const;     // the most recent visit first
    QStringList RecentUrls(int limit) const; // addresses, the most recent visit first
    int Count() const;

    // The entries whose address, title or both (match) contain search, letter case counting
    // (empty: every entry), ordered by field: texts by code point, dates by value, a missing date
    // before every date. The rows of the forward-only query are read with EntryOf.
    bool Select(QSqlQuery& query, const QString& search, HistoryMatch match, HistoryField order,
                bool descending) const;
    int CountMatching(const QString& search, HistoryMatch match) const;
    QSqlQuery NewQuery() const;
    static HistoryEntry EntryOf(const QSqlQuery& query);

    bool Delete(const QString& url);
    bool Clear();
    // Drops the entries whose expiry lies before now; returns how many went.
    int RemoveExpired(const QDateTime& now = QDateTime::currentDateTime());

signals:
    void Changed();

private:
    bool run(QSqlQuery& q, const QString& sql, const QVariantList& args = {}) const;
    bool exec(const QString& sql, const QVariantList& args = {}, int* rowsAffected = nullptr);

    QString FFileName;
    QString FConnection;
    bool FOpen = false;
};

} // namespace platform
