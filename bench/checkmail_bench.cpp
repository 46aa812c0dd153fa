// Checking mail end to end: the mail window retrieves 1,000 new messages of 20 KB from a local
// Dovecot, stores them (messages.dat written once, before QUIT) and deletes them on the
// server. Beside it, in the same run and on the same mailbox, the POP3 client alone retrieving
// the same messages (UIDL, then RETR of each). Both report bytes_per_second of message data;
// the closing line gives both figures. A third benchmark times Stop in the middle of a run.
#include "Dialogs.h"
#include "MessagePersister.h"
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    DovecotServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(error));
        return 1;
    }
    Server = &server;
    RateReporter reporter({{"BM_CheckMail", &CheckMailRate}, {"BM_Pop3ClientAlone", &RawRate}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("check mail end to end %.1f MB/s, POP3 client alone %.1f MB/s\n", CheckMailRate,
                RawRate);
    return 0;
}
