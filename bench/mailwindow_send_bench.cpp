// Sending from the mail window's composer a message with a 10 MB attachment to a local sink:
// the "Send " command whole (login, the editor's page written to its private folder, the
// message built, MAIL/RCPT/DATA, QUIT). bytes_per_second counts the message source.
#include "GuiBench.h"
#include "SmtpLoopbackSink.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <memory>

static void BM_SendFromTheComposer(benchmark::State& state) {
    QTemporaryDir folder;
    platform::SetProgramFolder(folder.path());
    const QString attachment = folder.filePath(QStringLiteral("big.bin"));
    {
        QByteArray bytes(10 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(attachment);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    SmtpLoopbackSink sink;
    auto form = std::make_unique<TMainForm>();
    form->FAccounts->SMTPServer = QStringLiteral("127.0.0.1");
    form->FAccounts->SMTPPort = sink.Port();
    form->FAccounts->EMail = QStringLiteral("sender@n.test");
    form->txtTo->setText(QStringLiteral("a@x.test"));
    form->txtSubject->setText(QStringLiteral("bench"));
    form->txtBody->InsertText(QStringLiteral("Here it is.\r\n"));
    form->txtAttach->setPlainText(attachment + QStringLiteral(";\n"));
    for (auto _ : state) {
        form->btnSend->click();
        if (form->StatusPanels[1]->text() != QLatin1String("Message Sent"))
            state.SkipWithError(qPrintable(form->StatusPanels[1]->text()));
    }
    state.SetBytesProcessed(sink.DataBytes());
    state.counters["source_MB"] = double(sink.DataBytes()) / state.iterations() / 1e6;
    form.reset();
}
BENCHMARK(BM_SendFromTheComposer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv, {.webEngine = true});
}
