// The browser at start: the time from creating the main window to its first tab's page loaded,
// and the memory of the whole program (its engine processes included) once it sits idle there.
// With a peer browser installed (falkon), the same idle memory is read for it in the same run,
// its window as large as ours. Run on a real or virtual display (QT_QPA_PLATFORM=xcb).
#include "GuiBench.h"
#include "MainWindow.h"
#include "core/ProgramFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
constexpr int kIdleMs = 8000; // long enough for every engine process to settle

// Resident and proportional memory (KiB) of a process and all its descendants.
struct TreeMemory {
    qint64 rss = 0;
    qint64 pss = 0;
    int processes = 0;
};

qint64 RollupValue(const QByteArray& rollup, const char* key) {
    const qsizetype at = rollup.indexOf(key);
    if (at < 0)
        return 0;
    return rollup.mid(at + qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
}

TreeMemory MemoryOfTree(qint64 root) {
    // Parents from /proc/<pid>/stat (field 4).
    QMultiHash<qint64, qint64> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), pid);
    }
    TreeMemory total;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (rollup.open(QIODevice::ReadOnly)) {
            const QByteArray text = rollup.readAll();
            total.rss += RollupValue(text, "\nRss:");
            total.pss += RollupValue(text, "\nPss:");
            ++total.processes;
        }
        todo += children.values(pid);
    }
    return total;
}

void Idle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

void Report(benchmark::State& state, const TreeMemory& m) {
    state.counters["rss_MiB"] = double(m.rss) / 1024;
    state.counters["pss_MiB"] = double(m.pss) / 1024;
    state.counters["processes"] = m.processes;
}
} // namespace

// From a new main window to its first browser tab's page loaded; then the idle memory.
static void BM_StartAndIdle(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        platform::SetProgramFolder(folder.path() + QLatin1Char('/'));
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<TfrmMain>();
        window->show();
        bool loaded = false;
        while (!loaded && clock.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (TEmbeddedWB* b = window->CurrentWebBrowser(); b && b != window->NewPage)
                loaded = b->ReadyState() == platform::READYSTATE_COMPLETE && !b->Busy();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!loaded)
            state.SkipWithError("the first tab did not load within 30 s");
        Idle(kIdleMs);
        Report(state, MemoryOfTree(QCoreApplication::applicationPid()));
        window->close();
        window.reset();
        platform::SetProgramFolder({});
    }
}
BENCHMARK(BM_StartAndIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer browser, started with a profile of its own, idle for as long.
static void BM_PeerIdle(benchmark::State& state) {
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("falkon"));
    if (peer.isEmpty()) {
        state.SkipWithError("falkon is not installed");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        process.setProcessEnvironment(env);
        // At the size our window takes (the whole screen): a page's buffers grow with its area.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        process.start(peer, {QStringLiteral("--no-extensions"), QStringLiteral("-geometry"),
                             QStringLiteral("%1x%2+%3+%4")
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .arg(screen.x())
                                 .arg(screen.y())});
        if (!process.waitForStarted()) {
            state.SkipWithError("falkon did not start");
            return;
        }
        QThread::msleep(kIdleMs);
        state.SetIterationTime(double(kIdleMs) / 1000);
        Report(state, MemoryOfTree(process.processId()));
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
}
BENCHMARK(BM_PeerIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // The exit question is answered yes, so each window closes.
    platform::Dialogs::SetHandler([](const platform::DialogRequest&) {
        return platform::DialogAnswer{platform::mrYes, {}};
    });
    return RunGuiBenchmarks(argc, argv, {.webEngine = true, .answerDialogs = false});
}
