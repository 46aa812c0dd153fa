// The mail window over a store of 10,000 messages (about 50 MB): showing the Inbox list once
// the store is loaded, scrolling it page by page, and one change (mark as read) that rebuilds
// the list and writes the store; and a read mark in a store of about 200 MB.
#include "GuiBench.h"
#include "MessagePersister.h"
#include "StoredMessage.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int kMessages = 10000;

// The program folder with messages.dat of 10,000 Inbox messages, every fifth one read.
struct Folder {
    QTemporaryDir dir;
    explicit Folder(int bodyLines = 66) {
        platform::SetProgramFolder(dir.path());
        TclMailMessageList list;
        list.BeginUpdate();
        for (int i = 0; i < kMessages; ++i) {
            TclMailMessageItem* item = list.Add();
            item->SetMailMessage(MakeStoredMessage(i, bodyLines));
            item->SetStatus(msInbox);
            item->SetMarkedAsRead(i % 5 == 0);
        }
        list.EndUpdate();
        StoreMessages(list);
    }
};
Folder& folder() {
    static Folder f;
    platform::SetProgramFolder(f.dir.path());
    return f;
}
// The same with messages of about 20 KB: a store of about 200 MB.
Folder& largeFolder() {
    static Folder f(270);
    platform::SetProgramFolder(f.dir.path());
    return f;
}

std::unique_ptr<TMainForm> openWindow() {
    auto form = std::make_unique<TMainForm>(); // loads the store
    form->resize(1039, 780);
    return form;
}
} // namespace

// From a loaded store to the painted Inbox: folder counts, the list's rows, the visible rows'
// header values (parsed once each) and the paint.
static void BM_ShowInboxAfterLoad(benchmark::State& state) {
    folder();
    int parses = 0, rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = openWindow();
        const int before = TclMailMessageItem::ParseCount;
        state.ResumeTiming();
        form->show();
        benchmark::DoNotOptimize(form->grab());
        state.PauseTiming();
        parses = TclMailMessageItem::ParseCount - before;
        rows = form->lvMessages->model()->rowCount();
        form.reset(); // stores both files: not measured
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["parses"] = parses;
}
BENCHMARK(BM_ShowInboxAfterLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the window as the mail button does: loading messages.dat included.
static void BM_OpenWindowWithLoad(benchmark::State& state) {
    folder();
    for (auto _ : state) {
        auto form = openWindow();
        form->show();
        benchmark::DoNotOptimize(form->grab());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWindowWithLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page down and its paint; the rows coming into view are parsed on their first paint.
static void BM_ScrollInboxPage(benchmark::State& state) {
    folder();
    auto form = openWindow();
    form->show();
    QScrollBar* bar = form->lvMessages->verticalScrollBar();
    QWidget* viewport = form->lvMessages->viewport();
    const int before = TclMailMessageItem::ParseCount;
    qint64 pages = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        benchmark::DoNotOptimize(viewport->grab());
        ++pages;
    }
    state.counters["parses_per_page"] =
        double(TclMailMessageItem::ParseCount - before) / double(pages);
}
BENCHMARK(BM_ScrollInboxPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Mark as Read" / "Mark as UnRead" on a row: captions, the list anew and messages.dat written.
static void BM_MarkAndStore(benchmark::State& state) {
    folder();
    auto form = openWindow();
    form->show();
    bool read = false;
    for (auto _ : state) {
        form->lvMessages->selectRow(1);
        read = !read;
        if (read)
            form->MarkasRead1Click();
        else
            form->MarkasUnRead1Click();
        benchmark::DoNotOptimize(form->lvMessages->viewport()->grab());
        form->FStoreWriter->WaitForIdle();
    }
}
BENCHMARK(BM_MarkAndStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Mark as Read" / "Mark as UnRead" in a store of 10,000 messages, about 200 MB. The time
// measured is how long the window is blocked: the command, the folder counts, the list anew and
// the store handed to its writer. "on_disk_ms" is how long until the change is on disk, the
// new messages.dat renamed into place.
static void BM_ReadMarkInLargeStore(benchmark::State& state) {
    largeFolder();
    auto form = openWindow();
    form->show();
    form->FStoreWriter->WaitForIdle();
    bool read = false;
    double onDiskSum = 0, onDiskMax = 0, blockedMax = 0;
    qint64 marks = 0;
    for (auto _ : state) {
        form->lvMessages->selectRow(1);
        read = !read;
        QElapsedTimer clock;
        clock.start();
        if (read)
            form->MarkasRead1Click();
        else
            form->MarkasUnRead1Click();
        const double blocked = double(clock.nsecsElapsed()) / 1e6;
        form->FStoreWriter->WaitForIdle();
        const double onDisk = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(blocked / 1000);
        blockedMax = std::max(blockedMax, blocked);
        onDiskSum += onDisk;
        onDiskMax = std::max(onDiskMax, onDisk);
        ++marks;
    }
    state.counters["blocked_ms_max"] = blockedMax;
    state.counters["on_disk_ms_mean"] = onDiskSum / double(marks);
    state.counters["on_disk_ms_max"] = onDiskMax;
    state.counters["store_MB"] =
        double(QFileInfo(GetMessagesFileName()).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadMarkInLargeStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv, {.webEngine = true}); // the mail window hosts the engine
}
