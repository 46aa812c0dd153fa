#include "BrowserHelpers.h"
#include "LocalHttpServer.h"
#include "ShellFixture.h"

#include <QDir>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <optional>

using platform::TEmbeddedWB;

namespace {
class DownloadTest : public ShellTest {
protected:
    // A page of the server with one link to "/files/archive.zip", clicked as a person does.
    void ClickDownloadLink(LocalHttpServer& server) {
        TEmbeddedWB* b = Window->CurrentWebBrowser();
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(LoadAndWaitTitle(b, server.Url("/page/Files"), "Files"));
        ASSERT_TRUE(ClickElement(b, QStringLiteral("get")));
    }
    // The files of the download folder, hidden ones too.
    QStringList FilesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

QByteArray archiveBytes() {
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7 % 256));
    return bytes;
}
} // namespace

TEST_F(DownloadTest, ALinkToAFileIsSavedWhereTheUserSaysOrLeavesNoFile) {
    struct Row {
        const char* name;
        int answer;           // of the save dialog
        bool breaksOff;       // the server's answer stops half way
        const char* existing; // the file already there under the chosen name
        QByteArray expected;  // the file under the chosen name at the end ("" for none)
        const char* status;   // the start of the status bar's text at the end
    };
    const QByteArray bytes = archiveBytes();
    // The server breaks off before the length it announced: that is the reason given, never a
    // cancel by the user, who cancelled nothing.
    const char* const brokenOff = "Download of archive.zip failed: The server ended the transfer "
                                  "before the whole file had come.";
    const Row rows[] = {
        {"saved", platform::mrOk, false, nullptr, bytes, "Downloaded archive.zip"},
        {"dialog cancelled", platform::mrCancel, false, nullptr, "", nullptr},
        {"broken off", platform::mrOk, true, nullptr, "", brokenOff},
        {"broken off, old file kept", platform::mrOk, true, "old", "old", brokenOff},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenWindow();
        LocalHttpServer server;
        server.Handler = [&](const QString& path) {
            if (path != "/files/archive.zip")
                return LocalHttpServer::Reply{
                    LocalHttpServer::Page("Files", "<a id='get' href='/files/archive.zip' "
                                                   "style='font-size:40px'>Get the archive</a>")};
            LocalHttpServer::Reply r{row.breaksOff ? bytes.left(100000) : bytes, "application/zip"};
            if (row.breaksOff)
                r.ContentLength = bytes.size();
            return r;
        };
        const QString folder = Env.File(QString("out-%1/").arg(int(&row - rows)));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + "archive.zip";
        if (row.existing)
            ASSERT_TRUE(WriteFile(target, row.existing));
        bool asked = false;
        Env.Responder = [&](const platform::DialogRequest& r) {
            if (r.kind == platform::DialogRequest::SaveFile) {
                asked = true;
                EXPECT_EQ(r.value, "archive.zip") << "the file's own name is offered";
                return platform::DialogAnswer{row.answer, target};
            }
            return platform::DialogAnswer{platform::mrYes, {}}; // replace the file there
        };
        // What became of the engine's request once the program has answered it.
        std::optional<QWebEngineDownloadRequest::DownloadState> answered;
        QObject::connect(TEmbeddedWB::Profile(), &QWebEngineProfile::downloadRequested,
                         Window.get(),
                         [&](QWebEngineDownloadRequest* request) { answered = request->state(); });
        ClickDownloadLink(server);
        ASSERT_TRUE(WaitFor([&] { return asked; }));
        if (row.status) {
            EXPECT_TRUE(WaitFor(
                [&] { return Window->StatusBar1->PanelText(3).startsWith(row.status); }, 60000))
                << Window->StatusBar1->PanelText(3).toStdString();
        } else {
            EXPECT_TRUE(WaitFor([&] { return answered.has_value(); }));
            EXPECT_EQ(answered, QWebEngineDownloadRequest::DownloadCancelled);
        }
        Env.Responder = nullptr;
        EXPECT_EQ(ReadFile(target), row.expected);
        // No partial file is left beside it either.
        EXPECT_EQ(FilesIn(folder),
                  row.expected.isEmpty() ? QStringList() : QStringList{"archive.zip"});
        if (row.breaksOff) {
            ASSERT_FALSE(Env.Shown.isEmpty());
            EXPECT_EQ(Env.Shown.last().icon, platform::MsgIcon::Error);
            EXPECT_EQ(Env.Shown.last().text,
                      "archive.zip could not be downloaded:\nThe server ended the transfer before "
                      "the whole file had come.");
        }
        CloseWindow();
    }
}
