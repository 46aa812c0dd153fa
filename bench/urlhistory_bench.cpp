// The URLs History window over a store of 100,000 visits: "Enumerate" with a filter, and with no
// filter sorted by title (the order with no index), each up to the painted grid.
#include "GuiBench.h"
#include "HistoryFill.h"
#include "urlhistory/UrlHistory.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int kVisits = 100000;

// A store of 100,000 addresses; every tenth one has "News" in its address and its title.
struct Store : HistoryFill {
    Store()
        : HistoryFill(
              kVisits,
              [](int i) {
                  return QStringLiteral("https://host%1.example.org/%2/page%3.html")
                      .arg(i % 997)
                      .arg(i % 10 == 0 ? QStringLiteral("News") : QStringLiteral("misc"))
                      .arg(i);
              },
              [](int i) {
                  return i % 10 == 0 ? QStringLiteral("News of day %1").arg(i)
                                     : QStringLiteral("Page number %1").arg(i);
              }) {}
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
