// Sending a message with a 10 MB attachment through the SMTP control to a local sink: login,
// building the message from its files, MAIL/RCPT/DATA with dot-stuffing, QUIT. The sink runs
// on its own thread with plain sockets and only counts, so the figures are the control's:
// bytes_per_second of message source. A second run times the building alone.
#include "CoreBench.h"
#include "SmtpLoopbackSink.h"
#include "clMailMessage.h"
#include "smtp/Smtp.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype AttachmentSize = 10 * 1024 * 1024;

// The composer's files: a short HTML page and the attachment of random bytes.
struct Files {
    QTemporaryDir Dir;
    QString Page = Dir.filePath(QStringLiteral("Norvalith.html"));
    QString Attachment = Dir.filePath(QStringLiteral("big.bin"));
    Files() {
        QFile page(Page);
        page.open(QIODevice::WriteOnly);
        page.write("<html><body><p>Here it is.</p>\n.\n</body></html>\n");
        page.close();
        QByteArray bytes(AttachmentSize, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(Attachment);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    void Compose(IMessage& AMessage) const {
        AMessage.Prepare(1, 0, QStringLiteral("text/html"));
        AMessage.To().Add(QStringLiteral("a@x.test, b@y.test"), 0);
        AMessage.Bcc().Add(QStringLiteral("c@z.test"), 0);
        AMessage.SetFrom(QStringLiteral("sender@n.test"));
        AMessage.SetSubject(QStringLiteral("bench"));
        AMessage.SetHtmlFile(Page);
        AMessage.AddAttachment(Attachment);
    }
};

void BM_SendWithAttachment(benchmark::State& state) {
    Files files;
    SmtpLoopbackSink sink;
    for (auto _ : state) {
        TSmtp smtp;
        smtp.SetTimeout(10000);
        smtp.Login(QStringLiteral("127.0.0.1"), sink.Port(), QString(), QString());
        files.Compose(*smtp.Message());
        smtp.Send();
        smtp.Logout();
    }
    state.SetBytesProcessed(sink.DataBytes());
    state.counters["source_MB"] = double(sink.DataBytes()) / state.iterations() / 1e6;
}
BENCHMARK(BM_SendWithAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The same message built and rendered, without the network.
void BM_BuildWithAttachment(benchmark::State& state) {
    Files files;
    IMessage message;
    files.Compose(message);
    qint64 bytes = 0;
    for (auto _ : state) {
        TclMailMessage mail;
        message.Build(mail);
        bytes += GetLinesByteSize(mail.MessageSource());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuildWithAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return RunCoreBenchmarks(argc, argv);
}
