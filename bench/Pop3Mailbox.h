#pragma once
// The mailbox the POP3 benchmarks retrieve from a local Dovecot: 1,000 messages of 20 KB, the
// client pointed at it, the plain retrieve loop, mpop run against it, and a reporter that keeps
// each benchmark's rate for a closing line.
#include "DovecotServer.h"
#include "clPop3.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <utility>
#include <vector>

namespace pop3bench {

constexpr int MessageTotal = 1000;
constexpr int MessageSize = 20 * 1024;

// A 20 KB message of 76-byte lines, a few dot-stuffed and some 8-bit.
inline QByteArray MakeMessage(int n) {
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

// The client pointed at the server's mailbox.
inline void SetAccount(TclPop3& client, const DovecotServer& server) {
    client.SetServer(server.Host());
    client.SetPort(server.Pop3Port());
    client.SetUserName(server.User());
    client.SetPassword(server.Password());
}

// One session: UIDL, then RETR of each message, one at a time; the bytes of message data
// retrieved.
inline qint64 RetrieveAll(const DovecotServer& server, benchmark::State& state) {
    TclPop3 client;
    SetAccount(client, server);
    client.Open();
    QStringList uids;
    QList<int> numbers;
    client.GetUIDList(uids, numbers);
    qint64 bytes = 0;
    for (int number : numbers) {
        client.Retrieve(number);
        bytes += GetLinesByteSize(client.Response());
    }
    client.Close();
    if (numbers.size() != MessageTotal)
        state.SkipWithError("the mailbox does not hold the seeded messages");
    return bytes;
}

// mpop, the peer fetcher, if installed: one run against the server, delivering into a maildir
// under `folder` (keeping the messages on the server or deleting them), timed from its start
// to its end. Seconds, or -1 with the reason.
inline QString MpopProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("mpop"));
}
inline double RunMpop(const DovecotServer& server, const QString& folder, bool keep,
                      QString* error) {
    const QString maildir = folder + QStringLiteral("/Maildir");
    for (const char* sub : {"tmp", "new", "cur"})
        QDir().mkpath(maildir + u'/' + QLatin1String(sub));
    QProcess mpop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder); // no configuration of the user's own
    mpop.setProcessEnvironment(env);
    const QStringList args{
        QStringLiteral("--host=") + server.Host(),
        QStringLiteral("--port=") + QString::number(server.Pop3Port()),
        QStringLiteral("--tls=off"),
        QStringLiteral("--auth=user"),
        QStringLiteral("--user=") + server.User(),
        QStringLiteral("--passwordeval=echo ") + server.Password(),
        QStringLiteral("--delivery=maildir,") + maildir,
        QStringLiteral("--keep=") + QLatin1String(keep ? "on" : "off"),
        QStringLiteral("--only-new=off"),
        QStringLiteral("--uidls-file=") + folder + QStringLiteral("/uidls"),
        QStringLiteral("--pipelining=auto"),
        QStringLiteral("--received-header=off"),
        QStringLiteral("--quiet"),
    };
    QElapsedTimer took;
    took.start();
    mpop.start(MpopProgram(), args);
    if (!mpop.waitForFinished(300000) || mpop.exitStatus() != QProcess::NormalExit ||
        mpop.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("mpop failed: ") +
                     QString::fromLocal8Bit(mpop.readAllStandardError()).trimmed();
        return -1;
    }
    return double(took.nsecsElapsed()) / 1e9;
}

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps the rate (MB/s of bytes over measured time) of each benchmark whose name starts with a
// given prefix; with repetitions, the mean stands for the runs (not the deviation or the cv).
class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(std::vector<std::pair<std::string, double*>> rates)
        : FRates(std::move(rates)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                continue;
            const auto it = run.counters.find("bytes_per_second");
            const double rate = it != run.counters.end() ? double(it->second) / 1e6 : 0;
            const std::string name = run.benchmark_name();
            for (auto& [prefix, target] : FRates)
                if (name.rfind(prefix, 0) == 0)
                    *target = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::vector<std::pair<std::string, double*>> FRates;
};

} // namespace pop3bench
