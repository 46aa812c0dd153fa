// Check mail and the disk: QUIT, which makes the server delete what was retrieved, goes out
// only once the new store and its name are on disk, the folder that holds the name included.
#include "MailWindowFixture.h"
#include "ScriptedServer.h"
#include "core/AtomicFile.h"

#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <mutex>

using platform::TAtomicFile;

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

// The folder of messages.dat cannot be synced (an I/O error of the disk): the store counts as
// not written, no QUIT goes out, so the server keeps the message it was told to delete, and the
// error is shown. With the sync succeeding, the same run ends with QUIT after the folder's sync.
TEST_F(CheckMailSyncTest, AFailingSyncOfTheStoresFolderSendsNoQuit) {
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "the folder's sync fails" : "the folder's sync succeeds");
        StartAfresh();
        ScriptedServer server(DeletingOne());
        OpenOn(server.Port());
        std::mutex lock;
        QStringList steps; // the store's steps, and QUIT among them
        TAtomicFile::BeforeStep = [&](TAtomicFile::TStep s) {
            const std::lock_guard hold(lock);
            if (s == TAtomicFile::TStep::SyncFolder) {
                steps.append(QStringLiteral("sync folder"));
                return failing ? EIO : 0;
            }
            if (s == TAtomicFile::TStep::Link || s == TAtomicFile::TStep::Rename)
                steps.append(QStringLiteral("placed"));
            return 0;
        };
        const auto unhook = qScopeGuard([&] {
            Form->FStoreWriter->WaitForIdle();
            TAtomicFile::BeforeStep = nullptr;
        });
        Form->clPOP3->OnSendCommand = [&](QObject*, const QString& text) {
            if (text.trimmed() == "QUIT") {
                const std::lock_guard hold(lock);
                steps.append(QStringLiteral("QUIT"));
            }
        };
        Click("CheckMailBtn");

        EXPECT_TRUE(Form->isEnabled());
        EXPECT_FALSE(Form->clPOP3->Active());
        EXPECT_TRUE(server.Received().contains("DELE 1"));
        const std::lock_guard hold(lock);
        if (failing) {
            EXPECT_FALSE(server.Received().contains("QUIT"));
            EXPECT_EQ(steps.mid(0, 2), QStringList({"placed", "sync folder"}));
            EXPECT_FALSE(steps.contains("QUIT"));
            const QStringList errors = ErrorsShown();
            ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
            EXPECT_TRUE(errors[0].contains(Env.File(QStringLiteral("messages.dat"))) &&
                        errors[0].contains(QString::fromLocal8Bit(std::strerror(EIO))))
                << errors[0].toStdString();
        } else {
            EXPECT_TRUE(server.Done()) << server.Mismatches().join('\n').toStdString();
            EXPECT_EQ(steps, QStringList({"placed", "sync folder", "QUIT"}));
            EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
        }
        // The message is in the store either way; only its deletion waits for a sound disk.
        const auto stored = StoreOnDisk();
        ASSERT_EQ(stored->Count(), 1);
        EXPECT_EQ(stored->Items(0)->Subject(), "kept");
    }
}
