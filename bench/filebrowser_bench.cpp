// The file browser opening a folder of 50,000 files: how long until the list holds them all,
// and the longest time the window went without answering while it filled and sorted (a 5 ms
// timer's largest gap between two ticks, up to 1.5 s after the last row), in the icon and the
// details views.
#include "GuiBench.h"
#include "filebrowser/FileBrowser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <benchmark/benchmark.h>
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

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv);
}
