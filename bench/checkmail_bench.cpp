// Checking mail end to end: the mail window retrieves 1,000 new messages of 20 KB from a local
// Dovecot, stores them (messages.dat written once, before QUIT) and deletes them on the
// server. Beside it, in the same run and on the same mailbox, the POP3 client alone retrieving
// the same messages (UIDL, then RETR of each). Both report bytes_per_second of message data;
// the closing line gives both figures. Another sets check mail beside mpop on tmpfs and on
// disk, and the last times Stop in the middle of a run.
#include "Application.h"
#include "Dialogs.h"
#include "MessagePersister.h"
#include "PeerGuard.h"
#include "Pop3Mailbox.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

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

// Check mail with deletion beside mpop on the same mailbox, both writing to the same file
// system (argument 0: tmpfs, 1: the disk of the temporary folder): each round seeds the
// mailbox and checks mail in the window, then seeds it again and runs mpop (deleting,
// delivering into a maildir). The medians go to the counters, with the ratio of mpop's time
// to ours (above 1: we are faster). Without mpop installed, the window runs alone.
struct Versus {
    double ownMs = 0, mpopMs = 0;
};
Versus VersusTmpfs, VersusDisk;
void BM_CheckMailVersusMpop(benchmark::State& state) {
    const bool onDisk = state.range(0) == 1;
    const QString root = onDisk ? QDir::tempPath() : QStringLiteral("/dev/shm");
    state.SetLabel(onDisk ? "disk" : "tmpfs");
    const bool withPeer = !MpopProgram().isEmpty();
    QString error;
    platform::Dialogs::SetHandler([&](const platform::DialogRequest& r) {
        error = r.text;
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    std::vector<double> own, peer;
    for (auto _ : state) {
        Seed();
        {
            QTemporaryDir folder(root + QStringLiteral("/norvalith-bench-XXXXXX"));
            platform::SetProgramFolder(folder.path());
            auto form = OpenForm();
            QApplication::processEvents();
            QElapsedTimer took;
            took.start();
            form->CheckMailBtnClick();
            own.push_back(double(took.nsecsElapsed()) / 1e9);
            state.SetIterationTime(own.back());
            TclMailMessageList stored;
            stored.Load(GetMessagesFileName());
            if (!error.isEmpty()) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            if (stored.Count() != MessageTotal || !Server->MessageFiles().isEmpty()) {
                state.SkipWithError("not every message was stored and deleted");
                return;
            }
        }
        if (!withPeer)
            continue;
        Seed();
        QTemporaryDir folder(root + QStringLiteral("/norvalith-bench-XXXXXX"));
        const double seconds = RunMpop(*Server, folder.path(), false, true, &error);
        if (seconds < 0 || !Server->MessageFiles().isEmpty()) {
            state.SkipWithError(seconds < 0 ? qPrintable(error) : "mpop left messages behind");
            return;
        }
        peer.push_back(seconds);
    }
    Versus& v = onDisk ? VersusDisk : VersusTmpfs;
    v.ownMs = Median(own) * 1e3;
    state.counters["own_ms"] = v.ownMs;
    if (withPeer) {
        v.mpopMs = Median(peer) * 1e3;
        state.counters["mpop_ms"] = v.mpopMs;
        state.counters["ratio"] = v.mpopMs / v.ownMs;
    }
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
    std::printf("check mail end to end %.1f MB/s, POP3 client alone %.1f MB/s\n", CheckMailRate,
                RawRate);
    for (const auto& [name, v] : {std::pair{"tmpfs", VersusTmpfs}, std::pair{"disk", VersusDisk}})
        if (v.ownMs > 0 && v.mpopMs > 0)
            std::printf("check mail with deletion on %s (medians): ours %.1f ms, mpop %.1f ms "
                        "(%.2fx)\n",
                        name, v.ownMs, v.mpopMs, v.mpopMs / v.ownMs);
    return 0;
}
