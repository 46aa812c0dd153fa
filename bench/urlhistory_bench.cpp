// The URLs History window over a store of 100,000 visits: "Enumerate" with a filter, and with no
// filter sorted by title (the order with no index), each up to the painted grid.
#include "GuiBench.h"
#include "HistoryStore.h"
#include "urlhistory/UrlHistory.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int kVisits = 100000;

// A store of 100,000 addresses; every tenth one has "News" in its address and its title.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<platform::HistoryStore> store;
    Store() {
        const QString file = dir.filePath(QStringLiteral("History.sqlite"));
        store = std::make_unique<platform::HistoryStore>(file); // makes the table
        {
            // One transaction for the lot; the store itself writes one visit at a time.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
            db.setDatabaseName(file);
            db.open();
            db.transaction();
            QSqlQuery q(db);
            q.prepare("INSERT INTO history (url, title, last_visited, last_updated, expires, "
                      "visits) VALUES (?, ?, ?, ?, ?, 1)");
            const qint64 start = QDateTime(QDate(2026, 11, 1), QTime(8, 0)).toMSecsSinceEpoch();
            for (int i = 0; i < kVisits; ++i) {
                const bool news = i % 10 == 0;
                const qint64 t = start + qint64(i) * 20000;
                q.addBindValue(QStringLiteral("https://host%1.example.org/%2/page%3.html")
                                   .arg(i % 997)
                                   .arg(news ? QStringLiteral("News") : QStringLiteral("misc"))
                                   .arg(i));
                q.addBindValue(news ? QStringLiteral("News of day %1").arg(i)
                                    : QStringLiteral("Page number %1").arg(i));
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
Store& store() {
    static Store s;
    return s;
}

void enumerate(benchmark::State& state, const QString& filter, int sortIndex) {
    auto form = std::make_unique<TfrmURL>(nullptr, nullptr, store().store.get());
    form->resize(1000, 700);
    form->Edit1->setText(filter);
    form->ComboBox1->setCurrentIndex(sortIndex);
    form->show();
    int found = 0;
    for (auto _ : state) {
        form->URLbtnClick();
        benchmark::DoNotOptimize(form->StringGrid1->viewport()->grab());
        found = form->UrlHistory1->Count();
    }
    state.counters["found"] = found;
}
} // namespace

static void BM_EnumerateWithFilter(benchmark::State& state) {
    enumerate(state, QStringLiteral("News"), 0);
}
BENCHMARK(BM_EnumerateWithFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EnumerateAllByTitle(benchmark::State& state) {
    enumerate(state, QString(), 1);
}
BENCHMARK(BM_EnumerateAllByTitle)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EnumerateAllByLastVisit(benchmark::State& state) {
    enumerate(state, QString(), 0);
}
BENCHMARK(BM_EnumerateAllByLastVisit)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv);
}
