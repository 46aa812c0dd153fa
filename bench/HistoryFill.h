#pragma once
// A history store of many visits for the benchmarks that list it, filled in one transaction
// (the store itself writes one visit at a time).
#include "HistoryStore.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>

struct HistoryFill {
    QTemporaryDir dir;
    std::unique_ptr<platform::HistoryStore> store;
    // Visit i has the address url(i) and the title title(i), each 20 s after the one before.
    HistoryFill(int visits, const std::function<QString(int)>& url,
                const std::function<QString(int)>& title) {
        const QString file = dir.filePath(QStringLiteral("History.sqlite"));
        store = std::make_unique<platform::HistoryStore>(file); // makes the table
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
            db.setDatabaseName(file);
            db.open();
            db.transaction();
            QSqlQuery q(db);
            q.prepare("INSERT INTO history (url, title, last_visited, last_updated, expires, "
                      "visits) VALUES (?, ?, ?, ?, ?, 1)");
            const qint64 start = QDateTime(QDate(2026, 11, 1), QTime(8, 0)).toMSecsSinceEpoch();
            for (int i = 0; i < visits; ++i) {
                const qint64 t = start + qint64(i) * 20000;
                q.addBindValue(url(i));
                q.addBindValue(title(i));
                q.addBindValue(t);
                q.addBindValue(t);
                q.addBindValue(t + qint64(20) * 86400000);
                q.exec();
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase("fill");
    }
};
