/*
 * Checks how the main window hosts other windows in tabs through HostWindow, which makes a tab,
 * calls the given factory with that tab as parent and places the returned widget in it. The tests
 * drive the fixture's window and read tabs back through Tabs() and HostedWindow(). TStandInForm
 * gives a hosted window with a known title and a close that can be refused, so a tab's look, the
 * mail button's state, a refused close and a factory that throws can each be checked.
 */
#include "ShellFixture.h"
#include "hosting/HostedTab.h"

#include <QCloseEvent>
#include <QPointer>
#include <QToolButton>
#include <stdexcept>

namespace {
// A stand-in for a hosted window: a caption, and a close it may refuse (as the mail window
// does while it retrieves mail).
class TStandInForm : public QWidget {
public:
    explicit TStandInForm(QWidget* parent) : QWidget(parent) {
        setWindowTitle(QStringLiteral("Stand-in caption"));
    }
    // While true, closeEvent rejects the event, so the tab's ClosePage reports false and the
    // widget lives on.
    bool RefuseClose = false;

protected:
    void closeEvent(QCloseEvent* event) override { event->setAccepted(!RefuseClose); }
};
} // namespace

TEST_F(ShellTest, HostedTabsTakeTheirLookAndGetItBackByTag) {
    OpenWindow();
    // Most tabs take their first caption from the hosted window's title, which TStandInForm sets;
    // the file browser tab shows "My PC" from the start, and the mail tab starts with image -1.
    struct Row {
        int tag;
        const char* hint;
        const char* caption; // at creation
        int image;           // at creation
        const char* lastingCaption;
        int lastingImage;
    };
    const Row rows[] = {
        {TagWebLinks, "Web Links", "Stand-in caption", 0, "Web Links", 0},
        {TagUrlHistory, "URLs History", "Stand-in caption", 0, "URLs History", 2},
        {TagFileBrowser, "My PC", "My PC", 0, "My PC", 2},
        {TagMail, "Send/Receive eMails", "Stand-in caption", -1, "Tessamund", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        QPointer<QWidget> form;
        // The factory gets the new tab as parent; the QPointer lets the test see later whether the
        // widget was destroyed.
        TAdvTabSheet* tab = Window->HostWindow(r.tag, [&](QWidget* t) {
            form = new TStandInForm(t);
            return form.data();
        });
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(Tabs()->ActivePage(), tab);
        EXPECT_EQ(Tabs()->IndexOfPage(tab), Tabs()->PageCount() - 1);
        EXPECT_EQ(tab->Tag, r.tag);
        EXPECT_EQ(tab->Hint(), r.hint);
        EXPECT_EQ(tab->Caption(), r.caption);
        EXPECT_EQ(tab->ImageIndex(), r.image);
        EXPECT_TRUE(tab->ShowClose());
        EXPECT_EQ(tab->palette().color(QPalette::Window), QColor(233, 241, 250));
        EXPECT_EQ(HostedWindow(tab), form);
        // A hosted tab holds no browser of the shell's own, so CurrentWebBrowser gives null while
        // it is active.
        EXPECT_EQ(Window->CurrentWebBrowser(), nullptr);
        // Layout only settles once events are processed, so this polls until the widget is shown
        // and its geometry equals the tab's whole rect.
        EXPECT_TRUE(WaitFor([&] { return form->isVisible() && form->geometry() == tab->rect(); }))
            << "the window fills its tab";
        // Away and back, as a person switches tabs.
        Tabs()->setCurrentIndex(1);
        Tabs()->setCurrentIndex(Tabs()->IndexOfPage(tab));
        // Making the tab active again sets its lasting caption and image, so the mail tab now
        // shows "Tessamund" and image 1 instead of the form's title.
        EXPECT_EQ(tab->Caption(), r.lastingCaption);
        EXPECT_EQ(tab->ImageIndex(), r.lastingImage);
    }
}

TEST_F(ShellTest, MailTabAsksItsWindowAndHoldsTheMailButton) {
    OpenWindow();
    // Two rounds show that after a mail tab closes, a fresh one can be hosted and disables the
    // button again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QPointer<TStandInForm> mail;
        TAdvTabSheet* tab = Window->HostWindow(TagMail, [&](QWidget* t) {
            mail = new TStandInForm(t);
            return mail.data();
        });
        // The mail button stays disabled for as long as a mail tab is open, and a refused close
        // does not change that.
        EXPECT_FALSE(Window->btnMail->isEnabled());
        mail->RefuseClose = true;
        EXPECT_FALSE(Tabs()->ClosePage(tab));
        EXPECT_EQ(Tabs()->ActivePage(), tab);
        EXPECT_FALSE(mail.isNull());
        EXPECT_FALSE(Window->btnMail->isEnabled());
        mail->RefuseClose = false;
        EXPECT_TRUE(Tabs()->ClosePage(tab));
        EXPECT_TRUE(mail.isNull()) << "the window goes with its tab";
        EXPECT_TRUE(Window->btnMail->isEnabled());
    }
}

TEST_F(ShellTest, AWindowThatFailsToBuild) {
    OpenWindow();
    struct Row {
        int tag;
        bool tabStays;
    };
    // The mail tab goes at once and leaves the mail button usable; other tabs stay, empty.
    for (Row r : {Row{TagMail, false}, Row{TagUrlHistory, true}, Row{TagWebLinks, true}}) {
        SCOPED_TRACE(r.tag);
        const int before = Tabs()->PageCount();
        TAdvTabSheet* active = Tabs()->ActivePage();
        // The factory's exception leaves HostWindow; the page count then shows whether the new tab
        // was removed, and the active page must still be the one from before the call.
        EXPECT_THROW(
            Window->HostWindow(r.tag,
                               [](QWidget*) -> QWidget* { throw std::runtime_error("no window"); }),
            std::runtime_error);
        EXPECT_EQ(Tabs()->PageCount(), before + (r.tabStays ? 1 : 0));
        EXPECT_EQ(Tabs()->ActivePage(), active);
        EXPECT_TRUE(Window->btnMail->isEnabled());
    }
    // Only hosted-window tags are accepted: hosting under the browser tag throws std::logic_error
    // even with a factory that works.
    EXPECT_THROW(Window->HostWindow(TagBrowser, [&](QWidget* t) { return new QWidget(t); }),
                 std::logic_error);
}
