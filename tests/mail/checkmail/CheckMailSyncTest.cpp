// Check mail and the disk: QUIT, which makes the server delete what was retrieved, goes out
// only once the new store and its name are on disk, the folder that holds the name included.
#include "MailWindowFixture.h"
#include "ScriptedServer.h"
#include "SystemCallLog.h"

#include <QScopeGuard>
#include <cerrno>
#include <cstring>

namespace {
const QByteArray kMessage = "From: s@example.org\r\nSubject: kept\r\n\r\nbody\r\n";

QList<ScriptStep> DeletingOne() {
    return {Greeting(),
            {"USER alice", "+OK\r\n"},
            {"PASS tanstaaf", "+OK\r\n"},
            {"UIDL", "+OK\r\n1 aaa\r\n.\r\n"},
            {"STAT", "+OK 1 100\r\n"},
            Sizes({kMessage}),
            {"RETR 1", "+OK message follows\r\n" + kMessage + ".\r\n"},
            Capabilities(),
            {"DELE 1", "+OK\r\n"},
            Quit()};
}
} // namespace

class CheckMailSyncTest : public MailWindowTest {
protected:
    void OpenOn(quint16 port) {
        Open();
        TclMailAccounts& account = *Form->FAccounts;
        account.POP3Server = QStringLiteral("127.0.0.1");
        account.POP3Port = port;
        account.POP3User = QStringLiteral("alice");
        account.POP3Password = QStringLiteral("tanstaaf");
        account.LeaveMessage = false;
    }
};

// The store on disk before QUIT: its new file synced, put in place and its folder synced, in
// that order, as the system calls show them, and QUIT sent after the last. When a sync fails
// (an I/O error of the disk, or a file system that refuses to sync the file) the store counts as
// not written: no QUIT goes out, so the server keeps the message it was told to delete, and the
// error is shown. Only a folder that the file system says it cannot sync counts as synced.
TEST_F(CheckMailSyncTest, QuitGoesOutOnlyOnceTheStoreAndItsFolderAreOnDisk) {
    const struct {
        const char* what;
        const char* call; // the call failed, with `error`
        int error;
        bool stored;
    } cases[] = {
        {"every sync succeeds", "", 0, true},
        {"the folder's sync fails", "sync folder", EIO, false},
        {"the file system cannot sync the folder", "sync folder", EINVAL, true},
        {"the file system refuses to sync the file", "sync file", EINVAL, false},
        {"the file system cannot sync the file", "sync file", ENOTSUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        ScriptedServer server(DeletingOne());
        OpenOn(server.Port());
        SystemCallLog::Start(
            [&](const QString& call) { return call == QLatin1String(c.call) ? c.error : 0; });
        const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
        Form->clPOP3->OnSendCommand = [&](QObject*, const QString& text) {
            if (text.trimmed() == "QUIT")
                SystemCallLog::Note(QStringLiteral("QUIT"));
        };
        Click("CheckMailBtn");

        EXPECT_TRUE(Form->isEnabled());
        EXPECT_FALSE(Form->clPOP3->Active());
        EXPECT_TRUE(server.Received().contains("DELE 1"));
        EXPECT_EQ(server.Received().contains("QUIT"), c.stored);
        // The calls from the store file's last sync on, opening and closing left out.
        QStringList calls;
        for (const QString& call : SystemCallLog::Calls())
            if (!call.startsWith("open folder") && !call.startsWith("close "))
                calls.append(call);
        const QString syncFolder =
            c.call == QLatin1String("sync folder")
                ? QStringLiteral("sync folder: ") + QString::fromLocal8Bit(std::strerror(c.error))
                : QStringLiteral("sync folder");
        if (c.stored) {
            EXPECT_EQ(calls.mid(calls.lastIndexOf("sync file")),
                      QStringList({"sync file", "link", syncFolder, "QUIT"}))
                << calls.join(", ").toStdString();
            EXPECT_TRUE(server.Done()) << server.Mismatches().join('\n').toStdString();
            EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
        } else {
            EXPECT_FALSE(calls.contains("QUIT")) << calls.join(", ").toStdString();
            const QStringList errors = ErrorsShown();
            ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
            EXPECT_TRUE(errors[0].contains(Env.File(QStringLiteral("messages.dat"))) &&
                        errors[0].contains(QString::fromLocal8Bit(std::strerror(c.error))))
                << errors[0].toStdString();
        }
        SystemCallLog::Stop();
        // The message is in the window either way, and on disk once the window has closed.
        Form.reset();
        const auto stored = StoreOnDisk();
        ASSERT_EQ(stored->Count(), 1);
        EXPECT_EQ(stored->Items(0)->Subject(), "kept");
    }
}
