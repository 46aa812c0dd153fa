// Checking mail end to end: the mail window retrieves 1,000 new messages of 20 KB from a local
// Dovecot, stores them (messages.dat written once, before QUIT) and deletes them on the
// server. Beside it, in the same run and on the same mailbox, the POP3 client alone retrieving
// the same messages (UIDL, then RETR of each). Both report bytes_per_second of message data;
// the closing line gives both figures. A third benchmark times Stop in the middle of a run.
#include "Dialogs.h"
#include "DovecotServer.h"
#include "MessagePersister.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int MessageTotal = 1000;
constexpr int MessageSize = 20 * 1024;

DovecotServer* Server = nullptr;
double RawRate = 0;
double CheckMailRate = 0;

// A 20 KB message of 76-byte lines, a few dot-stuffed and some 8-bit.
QByteArray MakeMessage(int n) {
    QByteArray m = "From: bench@example.org\r\nSubject: message " + QByteArray::number(n) +
                   "\r\nMessage-ID: <" + QByteArray::number(n) + "@bench>\r\n\r\n";
    int line = 0;
    while (m.size() + 78 <= MessageSize) {
        QByteArray text(76, char('a' + (n + line) % 26));
        if (line % 40 == 0)
            text[0] = '.';
        if (line % 9 == 0)
            text[30] = char(0xE9);
        m += text + "\r\n";
        ++line;
    }
    m += QByteArray(MessageSize - m.size() - 2, 'z') + "\r\n";
    return m;
}

void Configure(TclPop3& client) {
    client.SetServer(Server->Host());
    client.SetPort(Server->Pop3Port());
    client.SetUserName(Server->User());
    client.SetPassword(Server->Password());
}

// A fresh mailbox of the 1,000 messages, each already served once (so that both benchmarks
// meet the server in the same state: messages indexed and their files in the page cache).
void Seed() {
    Server->ClearMailbox();
    for (int n = 1; n <= MessageTotal; ++n)
        Server->SeedMessage(MakeMessage(n));
    TclPop3 warm;
    Configure(warm);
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
    for (auto _ : state) {
        TclPop3 client;
        Configure(client);
        client.Open();
        QStringList uids;
        QList<int> numbers;
        client.GetUIDList(uids, numbers);
        for (int number : numbers) {
            client.Retrieve(number);
            bytes += GetLinesByteSize(client.Response());
        }
        client.Close();
        if (numbers.size() != MessageTotal)
            state.SkipWithError("the mailbox does not hold the seeded messages");
    }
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
        auto form = std::make_unique<TMainForm>();
        form->FAccounts->POP3Server = Server->Host();
        form->FAccounts->POP3Port = Server->Pop3Port();
        form->FAccounts->POP3User = Server->User();
        form->FAccounts->POP3Password = Server->Password();
        form->show();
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
        auto form = std::make_unique<TMainForm>();
        form->FAccounts->POP3Server = Server->Host();
        form->FAccounts->POP3Port = Server->Pop3Port();
        form->FAccounts->POP3User = Server->User();
        form->FAccounts->POP3Password = Server->Password();
        form->show();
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

// Keeps each benchmark's rate (bytes over its measured time) for the closing line.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            const double rate = it != run.counters.end() ? double(it->second) / 1e6 : 0;
            if (run.benchmark_name().find("CheckMail") != std::string::npos)
                CheckMailRate = rate;
            else if (run.benchmark_name().find("Pop3ClientAlone") != std::string::npos)
                RawRate = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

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
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("check mail end to end %.1f MB/s, POP3 client alone %.1f MB/s\n", CheckMailRate,
                RawRate);
    return 0;
}
