// The browser at start, against a peer browser (falkon) when it is installed, in the same run.
// Both open the same page: about:blank, the page the program opens at start (it takes no page
// on its command line), given to the peer on its command line instead of its own start page.
// - settled_ms: from launching the program to the moment the screen first shows only what it
//   shows once everything has loaded and it sits idle (the page in its window; a blinking
//   caret's two states both count as idle; the status bar's running clock is left out of the
//   comparison);
// - rss_MiB / pss_MiB: the memory of the whole program, its engine processes included, once it
//   sits idle there.
// Both programs run as new users (a home of their own) with a window as large as the screen.
// Needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb, e.g.
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb ./bench/bench_startup_bench
#include "GuiBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
constexpr int kWatchMs = 10000;   // how long the screen is watched; then it counts as settled
constexpr int kIdleMs = 3000;     // the last stretch watched: what the screen shows while idle
constexpr int kStatusStrip = 100; // bottom rows left out: a clock runs in the status bar

struct TreeMemory {
    qint64 rss = 0; // KiB
    qint64 pss = 0;
    int processes = 0;
};

qint64 RollupValue(const QByteArray& rollup, const char* key) {
    const qsizetype at = rollup.indexOf(key);
    if (at < 0)
        return 0;
    return rollup.mid(at + qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
}

// A process and all its descendants (parents read from /proc/<pid>/stat).
TreeMemory MemoryOfTree(qint64 root) {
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
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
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

size_t ScreenHash(QScreen* screen) {
    const QImage image = screen->grabWindow(0).toImage();
    const QImage top = image.copy(0, 0, image.width(), std::max(image.height() - kStatusStrip, 1));
    return qHashBits(top.constBits(), size_t(top.sizeInBytes()));
}

// The moment the screen first shows only idle pictures: the final one, and any picture that
// keeps coming back in the last kIdleMs (a caret blinking in a focused box), but not one that
// showed once on its way to the final picture.
double SettledMs(const QList<std::pair<qint64, size_t>>& frames) {
    if (frames.isEmpty())
        return -1;
    QHash<size_t, int> showings; // how often each picture came into view in the last stretch
    for (qsizetype i = 0; i < frames.size(); ++i)
        if (frames[i].first >= kWatchMs - kIdleMs &&
            (i == 0 || frames[i - 1].second != frames[i].second))
            ++showings[frames[i].second];
    const size_t last = frames.last().second;
    auto idle = [&](size_t hash) { return hash == last || showings.value(hash) > 1; };
    qsizetype first = frames.size() - 1;
    while (first > 0 && idle(frames[first - 1].second))
        --first;
    return double(frames[first].first);
}

struct StartFigures {
    double settledMs = -1;
    TreeMemory memory;
};

StartFigures Start(const QString& program, const QStringList& arguments) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setArguments(arguments);
    QScreen* screen = QGuiApplication::primaryScreen();
    QList<std::pair<qint64, size_t>> frames;
    QElapsedTimer clock;
    clock.start();
    process.start();
    StartFigures figures;
    if (!process.waitForStarted())
        return figures;
    while (clock.elapsed() < kWatchMs)
        frames.append({clock.elapsed(), ScreenHash(screen)});
    figures.settledMs = SettledMs(frames);
    figures.memory = MemoryOfTree(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
    return figures;
}

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

struct Series {
    QList<double> settled, rss, pss;
    void Add(const StartFigures& f) {
        settled.append(f.settledMs);
        rss.append(double(f.memory.rss) / 1024);
        pss.append(double(f.memory.pss) / 1024);
    }
    void Print(const char* name) const {
        fprintf(stderr, "%s (medians of %lld): settled %.0f ms, idle RSS %.0f MiB, PSS %.0f MiB\n",
                name, static_cast<long long>(settled.size()), Median(settled), Median(rss),
                Median(pss));
    }
};
} // namespace

// Rounds alternate between the two programs, so both meet the same load.
static void BM_StartVersusFalkon(benchmark::State& state) {
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("falkon"));
    // The peer's window is as large as ours (the whole screen): pages' buffers grow with it. It
    // opens the page ours opens at start, not a start page of its own.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QStringList peerArguments{QStringLiteral("--no-extensions"), QStringLiteral("-geometry"),
                                    QStringLiteral("%1x%2+%3+%4")
                                        .arg(screen.width())
                                        .arg(screen.height())
                                        .arg(screen.x())
                                        .arg(screen.y()),
                                    QStringLiteral("about:blank")};
    Series own, other;
    for (auto _ : state) {
        const StartFigures f = Start(QStringLiteral(NORVALITH_PROGRAM), {});
        if (f.settledMs < 0) {
            state.SkipWithError("the program did not start or never settled");
            return;
        }
        state.SetIterationTime(f.settledMs / 1000);
        own.Add(f);
        if (!peer.isEmpty())
            other.Add(Start(peer, peerArguments));
    }
    state.counters["settled_ms"] = Median(own.settled);
    state.counters["rss_MiB"] = Median(own.rss);
    state.counters["pss_MiB"] = Median(own.pss);
    own.Print("norvalith");
    if (peer.isEmpty()) {
        fprintf(stderr, "falkon is not installed: no peer figures\n");
        return;
    }
    other.Print("falkon");
    state.counters["peer_settled_ms"] = Median(other.settled);
    state.counters["peer_rss_MiB"] = Median(other.rss);
    state.counters["peer_pss_MiB"] = Median(other.pss);
}
BENCHMARK(BM_StartVersusFalkon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb"); // the screen is read, so a real display is needed
    return RunGuiBenchmarks(argc, argv);
}
