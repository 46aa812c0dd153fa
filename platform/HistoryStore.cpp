#include "HistoryStore.h"

#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace platform {

namespace {
// An invalid time is stored as a NULL typed as a 64-bit integer, and fromColumn turns NULL back
// into an invalid QDateTime, so empty times survive a round trip.
QVariant toColumn(const QDateTime& t) {
    return t.isValid() ? QVariant(t.toMSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}

QDateTime fromColumn(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong());
}

// The order here fixes the indices entryOf reads: 0 url, 1 title, 2 last_visited, 3 last_updated,
// 4 expires, 5 visits.
const QLatin1String kColumns("url, title, last_visited, last_updated, expires, visits");

HistoryEntry entryOf(const QSqlQuery& q) {
    return {q.value(0).toString(),  q.value(1).toString(),  fromColumn(q.value(2)),
            fromColumn(q.value(3)), fromColumn(q.value(4)), q.value(5).toInt()};
}

// instr() compares exactly, where LIKE would ignore the case of ASCII letters.
QString matchClause(HistoryMatch match) {
    // Any value other than Url or Title ends up as the two-placeholder clause, which needs the
    // search text in both the address and the title.
    switch (match) {
    case HistoryMatch::Url:
        return QStringLiteral(" WHERE instr(url, ?) > 0");
    case HistoryMatch::Title:
        return QStringLiteral(" WHERE instr(title, ?) > 0");
    case HistoryMatch::Both:
        break;
    }
    return QStringLiteral(" WHERE instr(url, ?) > 0 AND instr(title, ?) > 0");
}

// The count of values must equal the placeholders matchClause gives: two for Both, one otherwise,
// none for an empty search, where no WHERE clause is added.
QVariantList searchArgs(const QString& search, HistoryMatch match) {
    if (search.isEmpty())
        return {};
    return match == HistoryMatch::Both ? QVariantList{search, search} : QVariantList{search};
}

// Only fixed column names come back, so the ORDER BY text never holds caller text; an unknown
// field sorts by visit time.
QLatin1String orderColumn(HistoryField field) {
    switch (field) {
    case HistoryField::Title:
        return QLatin1String("title");
    case HistoryField::Url:
        return QLatin1String("url");
    case HistoryField::LastUpdated:
        return QLatin1String("last_updated");
    case HistoryField::Expires:
        return QLatin1String("expires");
    case HistoryField::LastVisited:
        break;
    }
    return QLatin1String("last_visited");
}
} // namespace

// The connection name carries this object's address in hex, so two stores in one process never
// share a connection.
HistoryStore::HistoryStore(const QString& fileName, QObject* parent)
    : QObject(parent), FFileName(fileName),
      FConnection(QStringLiteral("NorvalithHistory-%1").arg(quintptr(this), 0, 16)) {
    // Only the user may read which sites were visited; SQLite gives its log files the mode of
    // the database file.
    MakePrivateFolder(QFileInfo(fileName).absolutePath());
    // The database file is created empty when missing so it can be made private before SQLite
    // opens it; the log files are only touched when they already exist.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile file(fileName + suffix);
        if (suffix.isEmpty() && !file.exists() && file.open(QIODevice::WriteOnly))
            file.close(); // an empty file is an empty database
        if (QFileInfo(file).isFile())
            file.setPermissions(kPrivateFile);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    db.setDatabaseName(fileName);
    FOpen = db.open();
    if (!FOpen) {
        qWarning("History store %s: %s", qPrintable(fileName), qPrintable(db.lastError().text()));
        return;
    }
    // WAL keeps a visit's write short; the address is the key, the visit time is indexed
    // because every listing is ordered by it.
    // Deleted entries are overwritten, so a cleared history leaves no addresses in free pages.
    FOpen = exec(QStringLiteral("PRAGMA secure_delete=ON")) &&
            exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
            exec(QStringLiteral("PRAGMA synchronous=NORMAL")) &&
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS history ("
                                "url TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL DEFAULT '', "
                                "last_visited INTEGER, last_updated INTEGER, expires INTEGER, "
                                "visits INTEGER NOT NULL DEFAULT 0)")) &&
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS history_last_visited "
                                "ON history(last_visited)"));
}

// The handle is dropped in the inner block first, because removeDatabase expects no QSqlDatabase
// copy of the connection to be alive.
HistoryStore::~HistoryStore() {
    {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

// Without a generic data folder the usual per-user data folder under the home folder is used.
QString HistoryStore::DefaultFileName() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    return folder + QStringLiteral("/Norvalith/History.sqlite");
}

// QPointer becomes null if the application deletes the store, so a later call builds a fresh one
// and purges again.
HistoryStore& HistoryStore::Default() {
    static QPointer<HistoryStore> store;
    if (!store) {
        // Owned by the application, so its connection closes before the SQL driver goes.
        store = new HistoryStore(DefaultFileName(), QCoreApplication::instance());
        store->RemoveExpired();
    }
    return *store;
}

// Returns false without logging when the store is closed or the statement fails to prepare; only
// execution errors are logged. Values are bound by position, in order.
bool HistoryStore::run(QSqlQuery& q, const QString& sql, const QVariantList& args) const {
    if (!FOpen || !q.prepare(sql))
        return false;
    for (const QVariant& a : args)
        q.addBindValue(a);
    if (q.exec())
        return true;
    qWarning("History store: %s", qPrintable(q.lastError().text()));
    return false;
}

// rowsAffected is written only on success.
bool HistoryStore::exec(const QString& sql, const QVariantList& args, int* rowsAffected) {
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    if (!run(q, sql, args))
        return false;
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

// A new address starts at one visit; a known one gets the new times, one more visit, and keeps its
// old title when the new one is empty. Expiry is when plus DaysToKeep days; an invalid when stores
// NULL times and a NULL expiry, which RemoveExpired never deletes.
bool HistoryStore::AddVisit(const QString& url, const QString& title, const QDateTime& when) {
    if (!FOpen || url.isEmpty())
        return false;
    const bool ok =
        exec(QStringLiteral(
                 "INSERT INTO history (url, title, last_visited, last_updated, expires, visits) "
                 "VALUES (?, ?, ?, ?, ?, 1) ON CONFLICT(url) DO UPDATE SET "
                 "title = CASE WHEN excluded.title <> '' THEN excluded.title ELSE title END, "
                 "last_visited = excluded.last_visited, last_updated = excluded.last_updated, "
                 "expires = excluded.expires, visits = visits + 1"),
             {url, title, toColumn(when), toColumn(when), toColumn(when.addDays(DaysToKeep))});
    if (ok)
        emit Changed();
    return ok;
}

// An address not in the table changes no row, so this returns false and emits nothing; unlike
// AddVisit an empty title does overwrite.
bool HistoryStore::SetTitle(const QString& url, const QString& title, const QDateTime& when) {
    int rows = 0;
    if (!FOpen ||
        !exec(QStringLiteral("UPDATE history SET title = ?, last_updated = ? "
                             "WHERE url = ?"),
              {title, toColumn(when), url}, &rows) ||
        rows == 0)
        return false;
    emit Changed();
    return true;
}

// A missing address and a failed query both give nullopt.
std::optional<HistoryEntry> HistoryStore::Find(const QString& url) const {
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    if (run(q, QStringLiteral("SELECT %1 FROM history WHERE url = ?").arg(kColumns), {url}) &&
        q.next())
        return entryOf(q);
    return std::nullopt;
}

QList<HistoryEntry> HistoryStore::Entries() const {
    QList<HistoryEntry> entries;
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    if (run(q, QStringLiteral("SELECT %1 FROM history ORDER BY last_visited DESC").arg(kColumns)))
        while (q.next())
            entries.append(entryOf(q));
    return entries;
}

// limit is bound as a value; SQLite takes a negative LIMIT as no limit.
QStringList HistoryStore::RecentUrls(int limit) const {
    QStringList urls;
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    if (run(q, QStringLiteral("SELECT url FROM history ORDER BY last_visited DESC LIMIT ?"),
            {limit}))
        while (q.next())
            urls.append(q.value(0).toString());
    return urls;
}

int HistoryStore::Count() const {
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    return run(q, QStringLiteral("SELECT COUNT(*) FROM history")) && q.next() ? q.value(0).toInt()
                                                                              : 0;
}

// A query on this store's connection, for Select to fill and EntryOf to read row by row.
QSqlQuery HistoryStore::NewQuery() const {
    return QSqlQuery(QSqlDatabase::database(FConnection, false));
}

HistoryEntry HistoryStore::EntryOf(const QSqlQuery& query) {
    return entryOf(query);
}

// For example search "news", Url, Title, descending gives "... WHERE instr(url, ?) > 0 ORDER BY
// title DESC, url DESC" with one bound value. Forward-only lets the driver skip caching rows
// already read.
bool HistoryStore::Select(QSqlQuery& query, const QString& search, HistoryMatch match,
                          HistoryField order, bool descending) const {
    query.setForwardOnly(true);
    const QLatin1String dir = descending ? QLatin1String(" DESC") : QLatin1String(" ASC");
    QString sql = QStringLiteral("SELECT %1 FROM history").arg(kColumns);
    if (!search.isEmpty())
        sql += matchClause(match);
    // The address breaks ties, so equal keys come in a stable order.
    sql += QStringLiteral(" ORDER BY %1%2, url%2").arg(orderColumn(order), dir);
    return run(query, sql, searchArgs(search, match));
}

// An empty search counts every row, the same set Select returns with no search.
int HistoryStore::CountMatching(const QString& search, HistoryMatch match) const {
    if (search.isEmpty())
        return Count();
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    return run(q, QStringLiteral("SELECT COUNT(*) FROM history") + matchClause(match),
               searchArgs(search, match)) &&
                   q.next()
               ? q.value(0).toInt()
               : 0;
}

// False when no row had that address, so Changed is raised only for a real removal.
bool HistoryStore::Delete(const QString& url) {
    int rows = 0;
    if (!exec(QStringLiteral("DELETE FROM history WHERE url = ?"), {url}, &rows) || rows == 0)
        return false;
    emit Changed();
    return true;
}

// The checkpoint's result is ignored: the call still reports success once the rows are deleted.
bool HistoryStore::Clear() {
    if (!exec(QStringLiteral("DELETE FROM history")))
        return false;
    // The log still holds the pages as they were before: fold it in and empty it.
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    emit Changed();
    return true;
}

// Rows with a NULL expiry are kept. A failed delete and no expired rows both return 0.
int HistoryStore::RemoveExpired(const QDateTime& now) {
    int rows = 0;
    if (!exec(QStringLiteral("DELETE FROM history WHERE expires IS NOT NULL AND expires < ?"),
              {toColumn(now)}, &rows))
        return 0;
    if (rows > 0)
        emit Changed();
    return rows;
}

} // namespace platform
