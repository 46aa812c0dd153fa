// The message store: 10,000 messages of about 5 KB each (about 50 MB), stored and loaded.
#include "MessagePersister.h"
#include "StoredMessage.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// Adds each line's size plus two bytes per line, so this is the size of the message text, not of
// the file Store writes; every benchmark reports its bytes processed against it.
qsizetype storeSize(const TclMailMessageList& list) {
    qsizetype size = 0;
    for (int i = 0; i < list.Count(); ++i)
        for (const QByteArray& l : list.Items(i)->MailMessage())
            size += l.size() + 2;
    return size;
}

struct Store {
    TclMailMessageList list;
    QTemporaryDir dir;
    QString file;
    Store() {
        list.BeginUpdate();
        for (int i = 0; i < 10000; ++i) {
            TclMailMessageItem* item = list.Add();
            item->SetMailMessage(MakeStoredMessage(i));
            item->SetStatus(msInbox);
            item->SetUID(QStringLiteral("UID%1").arg(i));
        }
        list.EndUpdate();
        file = dir.filePath(QStringLiteral("messages.dat"));
        // Written once here so the load benchmarks find the file before any store benchmark has
        // run.
        list.Store(file);
    }
};
Store& store() {
    // Built on first use and then shared by every benchmark, so the 10,000-item setup runs outside
    // any timed loop.
    static Store s;
    return s;
}
} // namespace

static void BM_StoreMessages(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state)
        s.list.Store(s.file);
    state.SetBytesProcessed(state.iterations() * storeSize(s.list));
}
BENCHMARK(BM_StoreMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LoadMessages(benchmark::State& state) {
    Store& s = store();
    TclMailMessageList loaded;
    for (auto _ : state)
        loaded.Load(s.file);
    state.SetBytesProcessed(state.iterations() * storeSize(s.list));
}
BENCHMARK(BM_LoadMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The message list's columns: sender, subject, date and priority of every stored message.
static void BM_ListHeaders(benchmark::State& state) {
    Store& s = store();
    TclMailMessageList loaded;
    int parses = 0;
    for (auto _ : state) {
        // Loading is left out of the timing; the count is taken after it, so only header reads are
        // counted.
        state.PauseTiming();
        loaded.Load(s.file); // caches start empty
        const int before = TclMailMessageItem::ParseCount;
        state.ResumeTiming();
        for (int i = 0; i < loaded.Count(); ++i) {
            const TclMailMessageItem* item = loaded.Items(i);
            // The first pass parses the header once and caches all four values; the second pass
            // only reads them back, so parses_per_item comes out at 1.
            for (int pass = 0; pass < 2; ++pass) { // a second look costs no parse
                benchmark::DoNotOptimize(item->From());
                benchmark::DoNotOptimize(item->Subject());
                benchmark::DoNotOptimize(item->Date());
                benchmark::DoNotOptimize(item->Priority());
            }
        }
        // Only the last iteration's count is kept.
        parses = TclMailMessageItem::ParseCount - before;
    }
    state.counters["parses_per_item"] = double(parses) / loaded.Count();
    state.counters["items_per_second"] = benchmark::Counter(
        double(loaded.Count()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Memcpy(benchmark::State& state) {
    // Copies the same number of bytes to give a plain memory-speed figure beside the store and
    // load rates.
    const qsizetype size = storeSize(store().list);
    QByteArray from(size, 'x'), to(size, '\0');
    for (auto _ : state) {
        std::memcpy(to.data(), from.constData(), size);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
