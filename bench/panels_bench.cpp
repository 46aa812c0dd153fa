// The side panel's lists: a Favorites folder of 5,000 shortcuts listed (up to the painted list),
// and the history page opened over a store of 100,000 visits (up to the painted rows).
#include "GuiBench.h"
#include "HistoryFill.h"
#include "panels/Favorites.h"
#include "urlhistory/UrlHistory.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int kFavorites = 5000;
constexpr int kVisits = 100000;

// Fills a temporary folder with 5,000 shortcuts. Their URLs spread over 97 hosts and carry a comma
// and a query.
struct Favorites {
    QTemporaryDir dir;
    Favorites() {
        for (int i = 0; i < kFavorites; ++i)
            AddFavorite(dir.path(), QStringLiteral("Favorite page number %1").arg(i),
                        QStringLiteral("https://host%1.example.org/a,b?c=%2").arg(i % 97).arg(i));
    }
};

struct Store : HistoryFill {
    Store()
        : HistoryFill(
              kVisits,
              [](int i) {
                  return QStringLiteral("https://host%1.example.org/page%2.html")
                      .arg(i % 997)
                      .arg(i);
              },
              [](int i) { return QStringLiteral("Page number %1").arg(i); }) {}
};
} // namespace

static void BM_ListFavoritesFolder(benchmark::State& state) {
    // Static, so the folder is written once for every run of this case. The timed part is Refresh
    // and the viewport's paint.
    static Favorites favorites;
    TFavoritesListView list;
    list.resize(210, 700);
    list.Root = favorites.dir.path();
    list.Folder = list.Root;
    list.show();
    for (auto _ : state) {
        list.Refresh();
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
    state.counters["listed"] = list.count();
}
BENCHMARK(BM_ListFavoritesFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenHistoryPage(benchmark::State& state) {
    // Static, so the 100,000 visits are written once. Their URLs spread over 997 hosts.
    static Store store;
    int rows = 0;
    for (auto _ : state) {
        // A new view on each iteration, so every iteration reads the store on the view's first
        // show.
        THistoryListView view(store.store.get());
        view.resize(210, 700);
        view.show(); // reads the store as it first shows
        benchmark::DoNotOptimize(view.viewport()->grab());
        // The visits counter comes from the store's Count, not from the rows the view holds.
        rows = store.store->Count();
    }
    state.counters["visits"] = rows;
}
BENCHMARK(BM_OpenHistoryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv, {.answerDialogs = false});
}
