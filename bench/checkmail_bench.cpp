// Checking mail end to end: the mail window retrieves 1,000 new messages of 20 KB from a local
// Dovecot, stores them (messages.dat written once, before QUIT) and deletes them on the
// server. Beside it, in the same run and on the same mailbox, the POP3 client alone retrieving
// the same messages (UIDL, then RETR of each). Both report bytes_per_second of message data;
// the closing line gives both figures. Another sets the Check Mail button's routine beside
// mpop, deleting and leaving mail, each in a process of its own, and the last times Stop in
// the middle of a run.
//
// Everything lives on one medium, chosen with --medium=tmpfs (the default) or --medium=disk:
// Dovecot's mail folder, the window's store and mpop's maildir.
#include "Application.h"
#include "Dialogs.h"
#include "MessagePersister.h"
#include "PeerGuard.h"
#include "Pop3Mailbox.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace pop3bench;

DovecotServer* Server = nullptr;
double RawRate = 0;
double CheckMailRate = 0;

// The mail window shown, its account pointed at the server.
std::unique_ptr<TMainForm> OpenForm() {
    auto form = std::make_unique<TMainForm>();
    form->FAccounts->POP3Server = Server->Host();
    form->FAccounts->POP3Port = Server->Pop3Port();
    form->FAccounts->POP3User = Server->User();
    form->FAccounts->POP3Password = Server->Password();
    form->show();
    return form;
}

// A fresh mailbox of the 1,000 messages, each already served once (so that both benchmarks
// meet the server in the same state: messages indexed and their files in the page cache).
void Seed() {
    Server->ClearMailbox();
    for (int n = 1; n <= MessageTotal; ++n)
        Server->SeedMessage(MakeMessage(n));
    TclPop3 warm;
    SetAccount(warm, *Server);
    warm.Open();
    QStringList uids;
    QList<int> numbers;
    warm.GetUIDList(uids, numbers);
    for (int number : numbers)
        warm.Retrieve(number, nullptr);
    warm.Close();
}

void BM_Pop3ClientAlone(benchmark::State& state) {
    Seed();
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += RetrieveAll(*Server, state);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Pop3ClientAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CheckMail(benchmark::State& state) {
    QString error;
    platform::Dialogs::SetHandler([&](const platform::DialogRequest& r) {
        error = r.text;
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Seed();
        QTemporaryDir folder;
        platform::SetProgramFolder(folder.path());
        auto form = OpenForm();
        QApplication::processEvents();
        state.ResumeTiming();

        form->CheckMailBtnClick();

        state.PauseTiming();
        TclMailMessageList stored;
        stored.Load(GetMessagesFileName());
        for (int i = 0; i < stored.Count(); ++i)
            bytes += GetLinesByteSize(stored.Items(i)->MailMessage());
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
        else if (stored.Count() != MessageTotal || !Server->MessageFiles().isEmpty())
            state.SkipWithError("not every message was stored and deleted");
        form.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CheckMail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The Check Mail button's routine in a process of its own (this program started again with
// kChildSwitch): the window opened on a program folder, its account pointed at the server,
// one check, then the process ends. Exit code 0, or 4 when the run showed an error.
constexpr const char* kChildSwitch = "--check-mail-child";
constexpr int kSettleMs = 1500;
int CheckMailChild(const QStringList& args) {
    // folder, port, leave (0 or 1)
    platform::SetProgramFolder(args.at(0));
    bool failed = false;
    platform::Dialogs::SetHandler([&](const platform::DialogRequest& r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.text));
        failed = true;
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    {
        TMainForm form;
        form.FAccounts->POP3Server = QStringLiteral("127.0.0.1");
        form.FAccounts->POP3Port = args.at(1).toInt();
        form.FAccounts->POP3User = QStringLiteral("alice");
        form.FAccounts->POP3Password = QStringLiteral("tanstaaf");
        form.FAccounts->LeaveMessage = args.at(2) == QLatin1String("1");
        form.show();
        // The browser engine the window hosts starts its threads and processes in the
        // background: the check begins once that is over, as a user's click would come.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < kSettleMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        QElapsedTimer took;
        took.start();
        form.CheckMailBtnClick();
        std::printf("%lld\n", static_cast<long long>(took.nsecsElapsed()));
        // The check ends here, its store on disk and the session closed; closing the window
        // (which writes the store once more) is no part of it.
        std::fflush(nullptr);
        std::_Exit(failed ? 4 : 0);
    }
}

// One run of the child, timed from its start to its end, and the routine's own time as the
// child measured it (seconds); -1 with the reason on failure.
double RunOwnProcess(const QString& folder, bool leave, QString* error, double* routine) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer took;
    took.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildSwitch), folder, QString::number(Server->Pop3Port()),
                 QLatin1String(leave ? "1" : "0")});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        *error =
            QStringLiteral("the check mail process failed (exit code %1)").arg(child.exitCode());
        return -1;
    }
    *routine = child.readAllStandardOutput().trimmed().toDouble() / 1e9;
    return double(took.nsecsElapsed()) / 1e9;
}

int CountFiles(const QString& folder) {
    int n = 0;
    for (QDirIterator it(folder, QDir::Files); it.hasNext(); it.next())
        ++n;
    return n;
}

// Check mail through the Check Mail button's routine beside mpop (argument 0: deleting, 1:
// leaving mail on the server, mpop with --keep=on), on the same mailbox and medium, each side
// a whole process of its own doing the same work: retrieve the 1,000 messages, store them
// (messages.dat; mpop: a maildir), delete them or not. Rounds interleave the two, the first of
// each round taking turns; each round also runs each side on an empty mailbox, whose median
// (starting the process, opening the window, logging in) is subtracted from that side's
// median. The ratio is mpop's time over ours (above 1: we are faster): net of the empty runs,
// and against the routine's own time inside its process (net of its run on the empty mailbox).
struct Versus {
    double ownMs = 0, mpopMs = 0, ownEmptyMs = 0, mpopEmptyMs = 0;
    double routineMs = 0, routineEmptyMs = 0; // the routine alone, inside the process
    int rounds = 0;
};
Versus VersusDelete, VersusLeave;
void BM_CheckMailVersusMpop(benchmark::State& state) {
    const bool leave = state.range(0) == 1;
    state.SetLabel(leave ? "leaving mail" : "deleting");
    if (MpopProgram().isEmpty()) {
        state.SkipWithError("mpop is not installed");
        return;
    }
    QString error;
    std::vector<double> own, peer, ownEmpty, peerEmpty, routine, routineEmpty;
    auto runOwn = [&](bool full) {
        if (full)
            Seed();
        else
            Server->ClearMailbox();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/norvalith-bench-XXXXXX"));
        double inside = 0;
        const double seconds = RunOwnProcess(folder.path() + u'/', leave, &error, &inside);
        if (seconds < 0)
            return false;
        (full ? own : ownEmpty).push_back(seconds);
        (full ? routine : routineEmpty).push_back(inside);
        if (!full)
            return true;
        TclMailMessageList stored;
        stored.Load(folder.filePath(QStringLiteral("messages.dat")));
        if (stored.Count() != MessageTotal ||
            Server->MessageFiles().size() != (leave ? MessageTotal : 0)) {
            error = QStringLiteral("the window stored %1 and left %2 on the server")
                        .arg(stored.Count())
                        .arg(Server->MessageFiles().size());
            return false;
        }
        return true;
    };
    auto runPeer = [&](bool full) {
        if (full)
            Seed();
        else
            Server->ClearMailbox();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/norvalith-bench-XXXXXX"));
        const double seconds = RunMpop(*Server, folder.path(), leave, &error);
        if (seconds < 0)
            return false;
        (full ? peer : peerEmpty).push_back(seconds);
        if (!full)
            return true;
        const int delivered = CountFiles(folder.filePath(QStringLiteral("Maildir/new")));
        if (delivered != MessageTotal ||
            Server->MessageFiles().size() != (leave ? MessageTotal : 0)) {
            error = QStringLiteral("mpop delivered %1 and left %2 on the server")
                        .arg(delivered)
                        .arg(Server->MessageFiles().size());
            return false;
        }
        return true;
    };
    int round = 0;
    for (auto _ : state) {
        const bool ownFirst = round++ % 2 == 0;
        const bool ok = ownFirst ? runOwn(true) && runPeer(true) && runOwn(false) && runPeer(false)
                                 : runPeer(true) && runOwn(true) && runPeer(false) && runOwn(false);
        if (!ok) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(own.back());
    }
    Versus& v = leave ? VersusLeave : VersusDelete;
    v.ownMs = Median(own) * 1e3;
    v.mpopMs = Median(peer) * 1e3;
    v.ownEmptyMs = Median(ownEmpty) * 1e3;
    v.routineMs = Median(routine) * 1e3;
    v.routineEmptyMs = Median(routineEmpty) * 1e3;
    v.mpopEmptyMs = Median(peerEmpty) * 1e3;
    v.rounds = round;
    state.counters["own_ms"] = v.ownMs;
    state.counters["own_empty_ms"] = v.ownEmptyMs;
    state.counters["mpop_ms"] = v.mpopMs;
    state.counters["mpop_empty_ms"] = v.mpopEmptyMs;
    state.counters["ratio"] = (v.mpopMs - v.mpopEmptyMs) / (v.ownMs - v.ownEmptyMs);
    state.counters["ratio_routine"] = (v.mpopMs - v.mpopEmptyMs) / (v.routineMs - v.routineEmptyMs);
}
BENCHMARK(BM_CheckMailVersusMpop)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

// Stop pressed while message 500 of the 1,000 arrives: the time from the press until the run has
// ended (the store written, the session closed, the window enabled again).
void BM_StopMidRun(benchmark::State& state) {
    double stopMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Seed();
        QTemporaryDir folder;
        platform::SetProgramFolder(folder.path());
        auto form = OpenForm();
        QElapsedTimer sinceStop;
        form->clPOP3->OnSendCommand = [&](QObject*, const QString& text) {
            if (text.startsWith(QLatin1String("RETR 500\r"))) {
                sinceStop.start();
                form->FProgress->btnStop->click();
            }
        };
        state.ResumeTiming();
        form->CheckMailBtnClick();
        state.PauseTiming();
        stopMs += double(sinceStop.nsecsElapsed()) / 1e6;
        if (form->FMessageList->Count() != 500 || !form->isEnabled())
            state.SkipWithError("the run did not end after message 500");
        form.reset();
        state.ResumeTiming();
    }
    state.counters["stop_ms"] = benchmark::Counter(stopMs / double(state.iterations()));
}
BENCHMARK(BM_StopMidRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless a display platform is asked for (under xvfb-run: QT_QPA_PLATFORM=xcb,
    // which draws the window as the program on a desktop does).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The mail window hosts the browser engine, which refuses its sandbox to root: the switch
    // the program's start script sets.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0) {
        platform::Application::Prepare();
        QApplication app(argc, argv);
        return CheckMailChild(QApplication::arguments().mid(2));
    }
    // The medium: every temporary folder (Dovecot's, the stores, mpop's maildir) goes there.
    const char* medium = "tmpfs";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--medium=", 9) == 0) {
            medium = argv[i] + 9;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    if (std::strcmp(medium, "tmpfs") != 0 && std::strcmp(medium, "disk") != 0) {
        std::fprintf(stderr, "--medium is tmpfs or disk\n");
        return 2;
    }
    qputenv("TMPDIR", std::strcmp(medium, "tmpfs") == 0 ? "/dev/shm" : "/var/tmp");
    platform::Application::Prepare();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    DovecotServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(error));
        return 1;
    }
    Server = &server;
    benchpeer::GuardPeer(server.ProcessId());
    RateReporter reporter({{"BM_CheckMail/", &CheckMailRate}, {"BM_Pop3ClientAlone", &RawRate}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("on %s (%s): check mail end to end %.1f MB/s, POP3 client alone %.1f MB/s\n",
                medium, qPrintable(QDir::tempPath()), CheckMailRate, RawRate);
    for (const auto& [name, v] :
         {std::pair{"deleting", VersusDelete}, std::pair{"leaving mail", VersusLeave}})
        if (v.ownMs > 0 && v.mpopMs > 0)
            std::printf(
                "check mail %s on %s, medians of %d rounds: ours %.1f ms whole (empty mailbox "
                "%.1f), the routine inside it %.1f ms (empty mailbox %.1f); mpop %.1f ms (empty "
                "mailbox %.1f). mpop/ours: %.2fx net of the empty runs, %.2fx against the "
                "routine net\n",
                name, medium, v.rounds, v.ownMs, v.ownEmptyMs, v.routineMs, v.routineEmptyMs,
                v.mpopMs, v.mpopEmptyMs, (v.mpopMs - v.mpopEmptyMs) / (v.ownMs - v.ownEmptyMs),
                (v.mpopMs - v.mpopEmptyMs) / (v.routineMs - v.routineEmptyMs));
    return 0;
}
