// Showing a stored message of about 10 MB (an HTML body and three base64 attachments of about
// 2.4 MB each) in the mail window's message view: from the double-click until the engine has
// loaded the body file (parse, attachment files, body file, navigation). Two such messages are
// shown in turn, as a person goes from one message to the next.
#include "EmbeddedWB.h"
#include "GuiBench.h"
#include "MessagePersister.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Builds one message of about 10 MB: a multipart/mixed source whose HTML part has 200 paragraph
// lines, followed by three base64 attachments and the closing boundary.
TclLines makeMessage() {
    TclLines lines{"From: Sender <s@example.org>",
                   "To: r@example.org",
                   "Subject: Figures",
                   "Date: Sat, 12 Dec 2026 10:00:00 +0000",
                   "MIME-Version: 1.0",
                   "Content-Type: multipart/mixed; boundary=\"b\"",
                   "",
                   "--b",
                   "Content-Type: text/html; charset=utf-8",
                   ""};
    for (int i = 0; i < 200; ++i)
        lines.append("<p>Line " + QByteArray::number(i) + " of the message body.</p>");
    for (int a = 0; a < 3; ++a) {
        // 2400 × 1024 = 2,457,600 bytes is a multiple of 4, so fillRange writes every byte. Seeds
        // 1 to 3 make each attachment different from the others but the same on every run.
        QByteArray data(2400 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(a + 1);
        gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        lines += TclLines{
            "--b", "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64",
            "Content-Disposition: attachment; filename=\"file" + QByteArray::number(a) + ".bin\"",
            ""};
        const QByteArray encoded = data.toBase64();
        // Base64 of 2,457,600 bytes is 3,276,800 characters, which cut into 76-character lines
        // gives 43,116 lines. mid() clamps the last line, which is shorter than 76.
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            lines.append(encoded.mid(i, 76));
    }
    lines.append("--b--");
    return lines;
}

struct Folder {
    QTemporaryDir dir;
    // The size of one message's source with CR LF ending each line. It is reported as message_MB.
    qint64 bytes = 0;
    Folder() {
        platform::SetProgramFolder(dir.path());
        TclMailMessageList list;
        const TclLines lines = makeMessage();
        for (const QByteArray& l : lines)
            bytes += l.size() + 2;
        // Two such messages: each showing replaces the other's body.
        for (int i = 0; i < 2; ++i) {
            TclMailMessageItem* item = list.Add();
            TclLines own = lines;
            // Index 2 is the Subject line and index 10 is the first body line, after the ten
            // header and part-header entries. Changing both makes the two stored messages differ,
            // so each one shown replaces the other's body.
            own[2] = "Subject: Figures " + QByteArray::number(i);
            own[10] = "<p>Message " + QByteArray::number(i) + "</p>";
            item->SetMailMessage(own);
            item->SetStatus(msInbox);
            item->SetMarkedAsRead(true);
        }
        StoreMessages(list);
    }
};

} // namespace

static void BM_ShowLargeMessage(benchmark::State& state) {
    Folder folder;
    auto form = std::make_unique<TMainForm>();
    form->resize(1039, 780);
    form->show();
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Selecting the row is left out of the timing, and the row alternates 0, 1, 0, and so on.
        // Only the double-click up to the loaded body is measured.
        form->lvMessages->selectRow(row);
        row = 1 - row;
        state.ResumeTiming();
        QEventLoop loop;
        QList<bool> results;
        // Connected before the double-click so no loadFinished is missed. Only a successful load
        // ends the loop, and each result is kept. The connection ends with the loop at the end of
        // the iteration, because the loop is its context object.
        QObject::connect(form->wbBody.data(), &QWebEngineView::loadFinished, &loop, [&](bool done) {
            results.append(done);
            if (done)
                loop.quit();
        });
        // Caps the wait at 10 s. If no load succeeded by then, the iteration is skipped with an
        // error.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        form->lvMessagesDblClick();
        loop.exec();
        if (!results.contains(true))
            state.SkipWithError("the body did not load");
    }
    state.counters["message_MB"] = double(folder.bytes) / (1024.0 * 1024.0);
    state.counters["attachments"] = form->lvAttach->count();
    form.reset();
}
BENCHMARK(BM_ShowLargeMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv, {.webEngine = true});
}
