// The file browser opening a folder of 50,000 files: how long until the list holds them all,
// and the longest time the window went without answering while it filled and sorted (a 5 ms
// timer's largest gap between two ticks, up to 1.5 s after the last row), in the icon and the
// details views; and the window while it copies a large file.
#include "GuiBench.h"
#include "filebrowser/FileBrowser.h"
#include "filebrowser/ShellSelection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {
constexpr int kFiles = 50000;

struct Folder {
    QTemporaryDir dir;
    QString big;
    Folder() {
        big = dir.filePath(QStringLiteral("big"));
        QDir().mkpath(big);
        for (int i = 0; i < kFiles; ++i) {
            QFile f(big + QStringLiteral("/file%1.txt").arg(i, 5, 10, QChar(u'0')));
            f.open(QIODevice::WriteOnly);
        }
    }
};
Folder& folder() {
    static Folder f;
    return f;
}

void openBigFolder(benchmark::State& state, bool details) {
    const Folder& f = folder();
    qint64 worstGap = 0;
    for (auto _ : state) {
        auto form = std::make_unique<TfrmListView>();
        form->resize(1006, 590);
        form->show();
        form->SetRoot(f.dir.path());
        if (details)
            form->ReportButton->click();
        QApplication::processEvents();

        QElapsedTimer clock, sinceTick;
        qint64 gap = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] { gap = qMax(gap, sinceTick.restart()); });
        clock.start();
        sinceTick.start();
        tick.start();
        form->Navigate(f.big);
        const auto listed = [&] {
            return form->ListFilter->rowCount(form->ShellListIcons->rootIndex());
        };
        while (listed() < kFiles && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        // The model sorts what it got afterwards: that wait counts too.
        const qint64 filled = clock.elapsed();
        while (clock.elapsed() < filled + 1500)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tick.stop();
        worstGap = qMax(worstGap, gap);
        if (listed() < kFiles)
            state.SkipWithError("the list did not fill");
    }
    state.counters["files"] = kFiles;
    state.counters["longest_wait_ms"] = double(worstGap);
}
} // namespace

static void BM_OpenFolderOf50000Icons(benchmark::State& state) {
    openBigFolder(state, false);
}
BENCHMARK(BM_OpenFolderOf50000Icons)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_OpenFolderOf50000Details(benchmark::State& state) {
    openBigFolder(state, true);
}
BENCHMARK(BM_OpenFolderOf50000Details)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

namespace {
constexpr qint64 kBigFileMB = 800;

// A file of real bytes (no holes), each megabyte a little different.
bool writeBigFile(const QString& path, qint64 megabytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (qint64 i = 0; i < megabytes; ++i) {
        memcpy(block.data(), &i, sizeof i);
        if (f.write(block) != block.size())
            return false;
    }
    return f.flush();
}
} // namespace

// Copy Selected of an 800 MB file and two small ones into a folder on the same file system: how
// long the copy takes, the longest time the window went without answering meanwhile (a 5 ms
// timer's largest gap between two ticks, the menu command itself included) and how many
// different places the progress bar showed while the large file was on its way.
static void BM_CopySelected800MB(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/copybench-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    const QString big = source + QStringLiteral("/big.bin");
    if (!writeBigFile(big, kBigFileMB)) {
        state.SkipWithError("the large file could not be written");
        return;
    }
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile f(source + u'/' + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, 'x'));
    }
    qint64 worstGap = 0;
    int steps = 0;
    int run = 0;
    for (auto _ : state) {
        const QString dest = dir.filePath(QStringLiteral("dest%1").arg(++run));
        QDir().mkpath(dest);
        platform::Dialogs::SetHandler([dest](const platform::DialogRequest& r) {
            return platform::DialogAnswer{
                platform::mrOk, r.kind == platform::DialogRequest::Folder ? dest : QString()};
        });
        auto form = std::make_unique<TfrmListView>();
        form->show();
        form->SetRoot(source);
        for (const char* name : {"big.bin", "a.txt", "b.txt"})
            form->Selection->SetChecked(source + u'/' + QLatin1String(name), true);
        QApplication::processEvents();

        QElapsedTimer clock, sinceTick;
        qint64 gap = 0;
        QSet<int> places;
        QProgressDialog* progress = nullptr;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = qMax(gap, sinceTick.restart());
            if (progress && progress->labelText().contains(QLatin1String("big.bin")))
                places.insert(progress->value());
        });
        clock.start();
        sinceTick.start();
        tick.start();
        form->MenuItem(QStringLiteral("CopySelected"))->trigger();
        gap = qMax(gap, sinceTick.elapsed());
        progress = form->findChild<QProgressDialog*>(QStringLiteral("CopyProgress"));
        while (form->findChild<QProgressDialog*>(QStringLiteral("CopyProgress")) &&
               clock.elapsed() < 300000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        tick.stop();
        worstGap = qMax(worstGap, gap);
        steps = qMax(steps, int(places.size()));
        form.reset();
        if (QFileInfo(dest + QStringLiteral("/big.bin")).size() != kBigFileMB << 20)
            state.SkipWithError("the large file was not copied");
        QDir(dest).removeRecursively();
    }
    platform::Dialogs::SetHandler({});
    state.counters["MB"] = double(kBigFileMB);
    state.counters["longest_wait_ms"] = double(worstGap);
    state.counters["progress_places"] = steps;
}
BENCHMARK(BM_CopySelected800MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv);
}
