// Check mail and the store's own writer: the windows answer while the messages of a run are on
// their way to the disk.
#include "DovecotSuite.h"
#include "MailWindowFixture.h"

#include <QSemaphore>
#include <QTimer>
#include <atomic>

class CheckMailStoreTest : public DovecotSuite<MailWindowTest> {};

// The run's store waits for a write of the store begun before the run (here held up until the
// window is seen answering); the window's events go on meanwhile, and QUIT follows the store.
TEST_F(CheckMailStoreTest, TheWindowsAnswerWhileTheRetrievedMessagesAreStored) {
    const QByteArray message = "From: s@example.org\r\nSubject: new\r\n\r\nbody\r\n";
    FServer->SeedMessage(message);
    WriteStore({{MakeMessage("Old")}});
    Open();
    TclMailAccounts& account = *Form->FAccounts;
    account.POP3Server = QStringLiteral("127.0.0.1");
    account.POP3Port = FServer->Pop3Port();
    account.POP3User = FServer->User();
    account.POP3Password = FServer->Password();
    QStringList sent;
    Form->clPOP3->OnSendCommand = [&](QObject*, const QString& text) {
        sent.append(text.trimmed());
    };

    QSemaphore hold;
    std::atomic<int> writes = 0;
    Form->FStoreWriter->OnWriteStarting = [&] {
        if (++writes == 1)
            hold.tryAcquire(1, 20000);
    };
    SelectRow(0);
    Trigger("MarkasRead1"); // its write is held up
    bool answered = false;
    QStringList sentWhileStoring;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Form->FStoringRetrieved && !answered) {
            answered = true;
            sentWhileStoring = sent;
            hold.release();
        }
    });
    watch.start();
    Click("CheckMailBtn");
    watch.stop();

    EXPECT_TRUE(answered) << "the window's events waited for the store";
    EXPECT_FALSE(sentWhileStoring.contains(QStringLiteral("QUIT")));
    EXPECT_TRUE(Env.Shown.isEmpty()) << Env.ShownTexts().join(u'\n').toStdString();
    EXPECT_EQ(sent.last(), "QUIT");
    EXPECT_TRUE(Form->isEnabled());
    const auto disk = StoreOnDisk();
    Form->FStoreWriter->OnWriteStarting = nullptr; // its objects end with this test's body
    ASSERT_EQ(disk->Count(), 2);
    EXPECT_TRUE(disk->Items(0)->MarkedAsRead());
    EXPECT_EQ(disk->Items(1)->Subject(), "new");
    EXPECT_TRUE(FServer->MessageFiles().isEmpty());
}
