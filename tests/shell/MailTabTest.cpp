/*
 * Exercises the real mail window, TMainForm, inside its tab: the mail button hosts it, a POP3
 * retrieval in progress blocks both the tab's close and the program's close, and a link followed
 * in the mail window opens in a new browser tab of the shell. StartRetrieving points the window's
 * POP3 client at a local Pop3Greeter and opens it, so the client is active without any outside
 * server.
 */
#include "LocalHttpServer.h"
#include "Pop3Greeter.h"
#include "ShellFixture.h"
#include "hosting/HostedTab.h"
#include "window/MailWindow.h"

#include <QFile>
#include <QPointer>
#include <QToolButton>

namespace {
void StartRetrieving(TclPop3* pop, const Pop3Greeter& server) {
    pop->SetServer(QStringLiteral("127.0.0.1"));
    pop->SetPort(server.Port());
    pop->SetUserName(QStringLiteral("user"));
    pop->SetPassword(QStringLiteral("secret"));
    pop->Open();
}
} // namespace

TEST_F(ShellTest, MailButtonHostsTheMailWindowWhichMayRefuseTabAndProgramClose) {
    OpenWindow();
    Window->btnMail->click();
    TAdvTabSheet* tab = Tabs()->ActivePage();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->Tag, TagMail);
    EXPECT_EQ(tab->Caption(), "Norvalith Mail");
    QPointer<TMainForm> mail = HostedWindow<TMainForm>(tab);
    ASSERT_FALSE(mail.isNull());
    EXPECT_FALSE(Window->btnMail->isEnabled());

    Pop3Greeter server;
    StartRetrieving(mail->clPOP3, server);
    // The refusals below depend on the client being active, so the test stops here if the
    // connection did not open.
    ASSERT_TRUE(mail->clPOP3->Active());
    // Neither the tab nor the program closes; the exit question is not even asked.
    EXPECT_FALSE(Tabs()->ClosePage(tab));
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->isVisible());
    // Each refused attempt shows the same message once, so two attempts give exactly two texts and
    // no exit question among them.
    EXPECT_EQ(Env.ShownTexts(),
              QStringList({"Mail retrieving is in progress", "Mail retrieving is in progress"}));
    EXPECT_FALSE(mail.isNull());
    EXPECT_TRUE(mail->isVisible()) << "asking does not close the mail window";
    EXPECT_FALSE(Window->btnMail->isEnabled());

    // After the run the tab closes, the window stores its files and the button comes back.
    mail->clPOP3->Close();
    EXPECT_TRUE(Tabs()->ClosePage(tab));
    EXPECT_TRUE(mail.isNull());
    EXPECT_TRUE(Window->btnMail->isEnabled());
    EXPECT_TRUE(QFile::exists(Env.File(QStringLiteral("messages.dat"))));
    EXPECT_TRUE(QFile::exists(Env.File(QStringLiteral("accounts.dat"))));
}

TEST_F(ShellTest, ALinkFollowedInTheMailWindowOpensInANewBrowserTab) {
    LocalHttpServer server;
    OpenWindow();
    Window->btnMail->click();
    QPointer<TMainForm> mail = HostedWindow<TMainForm>(Tabs()->ActivePage());
    ASSERT_FALSE(mail.isNull());
    // OnOpenLink is the hook the mail window calls for a followed link, and it must already be set
    // once the window is hosted.
    ASSERT_TRUE(mail->OnOpenLink);
    const int pages = Tabs()->PageCount();
    mail->OnOpenLink(QUrl(server.Url(QStringLiteral("/page/7"))));
    EXPECT_EQ(Tabs()->PageCount(), pages + 1);
    EXPECT_EQ(Tabs()->ActivePage()->Tag, TagBrowser);
    TEmbeddedWB* browser = Window->CurrentWebBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(WaitFor([&] { return browser->title() == QLatin1String("Page 7"); }));
    // The local server's first request shows that the new tab loaded the link's own path.
    EXPECT_EQ(server.Requests.value(0), "/page/7");
}
