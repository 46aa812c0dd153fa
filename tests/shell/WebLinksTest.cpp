/*
 * Tests the web links window, which lists the link addresses of the page in the current browser
 * tab one per line in a rich text editor, together with its actions: opening a line in a new tab
 * on double click, saving as rich text, printing, selecting and copying. Pages are written into
 * the test folder and loaded into a browser tab before "Show All Links" is triggered, while
 * HostLinks skips the page and hosts a window filled with given lines. Dialog answers are queued
 * through Env ahead of time, and Env.Shown records each dialog asked, so tests check both what was
 * asked and in what order.
 */
#include "weblinks/WebLinks.h"
#include "ShellFixture.h"
#include "hosting/HostedTab.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

class WebLinksTest : public ShellTest {
protected:
    // Gives the file URL of a name in the test folder, which is how the list shows relative links
    // found on a local page.
    QString FileUrl(const QString& name) { return QUrl::fromLocalFile(Env.File(name)).toString(); }
    // Shows a local page in the current browser tab.
    void ShowPage(const QString& name, const QByteArray& html, const QString& title) {
        ASSERT_TRUE(WriteFile(Env.File(name), html));
        TEmbeddedWB* b = Window->CurrentWebBrowser();
        ASSERT_NE(b, nullptr);
        b->Navigate(FileUrl(name));
        // Navigation finishes asynchronously, so the page counts as loaded once its title element
        // has been read.
        ASSERT_TRUE(WaitFor([&] { return b->title() == title; }));
    }
    // "View" > "Show All Links in this page"; the window of the tab it opened.
    TfrmWebLinks* ShowAllLinks() {
        const int before = Tabs()->PageCount();
        Window->MenuItem("ShowAllLinksinthispage1")->trigger();
        // This is EXPECT rather than ASSERT because a googletest ASSERT can only be used in a
        // function returning void.
        EXPECT_EQ(Tabs()->PageCount(), before + 1);
        return HostedWindow<TfrmWebLinks>(Tabs()->ActivePage());
    }
    // The window is built inside the callback, which receives the new tab. The captured reference
    // carries the pointer out, and it stays null if the callback never runs.
    TfrmWebLinks* HostLinks(const QStringList& lines) {
        TfrmWebLinks* form = nullptr;
        Window->HostWindow(TagWebLinks, [&](QWidget* tab) {
            form = new TfrmWebLinks(Window.get(), tab);
            form->SetLinks(lines);
            return form;
        });
        return form;
    }
    // Waits for the editor to be visible, since cursor rectangles are only meaningful once it is
    // laid out. It then clicks two pixels right of the start of the given block, so the click
    // lands inside the line and not on its left edge.
    void DoubleClickLine(TfrmWebLinks* form, int line) {
        QTextEdit* edit = form->RichEditWB1;
        ASSERT_TRUE(WaitFor([&] { return edit->isVisible(); }));
        QTextCursor c(edit->document()->findBlockByNumber(line));
        const QPoint at = edit->cursorRect(c).center() + QPoint(2, 0);
        QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, at);
    }
};

// Only elements with an href are listed, in document order. The name-only anchor is skipped, the
// image map area is included, the relative href is resolved against the page's file URL, and
// "&amp;" is decoded to "&".
TEST_F(WebLinksTest, ListsTheLinksOfThePageInView) {
    OpenWindow();
    ShowPage("links.html",
             "<html><head><title>Links page</title></head><body>"
             "<a href='one.html'>one</a> <a name='no-address'>anchor only</a>"
             "<img usemap='#m' width='10' height='10'><map name='m'>"
             "<area shape='rect' coords='0,0,10,10' href='http://example.invalid/area'></map>"
             "<a href='https://example.invalid/b?x=1&amp;y=2'>b</a></body></html>",
             "Links page");
    TfrmWebLinks* form = ShowAllLinks();
    ASSERT_NE(form, nullptr);
    TAdvTabSheet* tab = Tabs()->ActivePage();
    EXPECT_EQ(tab->Tag, TagWebLinks);
    EXPECT_EQ(tab->Caption(), "Web Links");
    EXPECT_EQ(tab->ImageIndex(), 0);
    EXPECT_EQ(form->Lines(), (QStringList{FileUrl("one.html"), "http://example.invalid/area",
                                          "https://example.invalid/b?x=1&y=2"}));
}

// Each trigger opens a separate window. The second trigger runs while the first Web Links tab is
// active and no browser is current, so its list is empty while the first window keeps its one
// line.
TEST_F(WebLinksTest, EachUseMakesItsOwnWindowEmptyFromAHostedTab) {
    OpenWindow();
    ShowPage("one.html", "<title>One</title><a href='x.html'>x</a>", "One");
    TfrmWebLinks* first = ShowAllLinks();
    TAdvTabSheet* firstTab = Tabs()->ActivePage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Lines().size(), 1);
    // The Web Links tab is active now: there is no current browser, so the list is empty.
    TfrmWebLinks* second = ShowAllLinks();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(Tabs()->ActivePage(), firstTab);
    EXPECT_TRUE(second->Lines().isEmpty());
    EXPECT_EQ(first->Lines().size(), 1) << "each tab keeps its own window";
}

// Double-clicking block 2, the third line, must open a new browser tab, replace a stale clipboard
// value with exactly that address, put it into the search and address boxes, and load the page.
TEST_F(WebLinksTest, DoubleClickOnTheThirdLineOpensItInANewTab) {
    ClipboardLock clipboard;
    OpenWindow();
    QStringList lines;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("p%1.html").arg(i);
        ASSERT_TRUE(
            WriteFile(Env.File(name), QStringLiteral("<title>Page %1</title>%1").arg(i).toUtf8()));
        lines.append(FileUrl(name));
    }
    TfrmWebLinks* form = HostLinks(lines);
    const int before = Tabs()->PageCount();
    QApplication::clipboard()->setText("http://stale.invalid/");
    DoubleClickLine(form, 2);
    EXPECT_EQ(Tabs()->PageCount(), before + 1);
    EXPECT_EQ(Tabs()->ActivePage()->Tag, TagBrowser);
    EXPECT_EQ(QApplication::clipboard()->text(), lines[2]) << "no line break either";
    EXPECT_EQ(Window->edSearch->text(), lines[2]);
    EXPECT_EQ(Window->IEAddress->currentText(), lines[2]);
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(WaitFor([&] { return b->title() == "Page 3"; })) << b->title().toStdString();
}

// Covers an empty middle line and an empty list. The caret still moves to the clicked line, but no
// tab opens, the active page stays, and the clipboard and the search text keep their prior values.
TEST_F(WebLinksTest, DoubleClickOnNoAddressOpensNothing) {
    ClipboardLock clipboard;
    OpenWindow();
    struct Row {
        QStringList lines;
        int line;
    };
    const Row rows[] = {{{"http://a.invalid/", "", "http://b.invalid/"}, 1}, {{}, 0}};
    for (const Row& r : rows) {
        TfrmWebLinks* form = HostLinks(r.lines);
        const int before = Tabs()->PageCount();
        TAdvTabSheet* active = Tabs()->ActivePage();
        QApplication::clipboard()->setText("http://stale.invalid/");
        Window->edSearch->setText("kept");
        DoubleClickLine(form, r.line);
        EXPECT_EQ(form->RichEditWB1->CaretLine(), r.line);
        EXPECT_EQ(Tabs()->PageCount(), before);
        EXPECT_EQ(Tabs()->ActivePage(), active);
        EXPECT_EQ(QApplication::clipboard()->text(), "http://stale.invalid/");
        EXPECT_EQ(Window->edSearch->text(), "kept");
    }
}

TEST_F(WebLinksTest, SaveAsWritesRichTextAfterTheOverwriteQuestion) {
    OpenWindow();
    const QString address = QString::fromUtf8("http://b\xC3\xBC"
                                              "cher.example/\xC3\xA9");
    TfrmWebLinks* form = HostLinks({address, "http://x.example/{y}"});
    struct Row {
        const char* file;
        bool exists;
        int answer; // to "Overwrite Existing File?"
        bool written;
    };
    const Row rows[] = {
        {"new.rtf", false, 0, true},
        {"old.rtf", true, platform::mrNo, false},
        {"old.txt", true, platform::mrYes, true}, // rich text whatever the extension
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const QString path = Env.File(r.file);
        QFile::remove(path);
        if (r.exists) {
            ASSERT_TRUE(WriteFile(path, "old"));
        }
        // Marked modified before each row, so the last check shows whether this save cleared the
        // flag: it is cleared only when the file was written.
        form->RichEditWB1->document()->setModified(true);
        Env.Shown.clear();
        // Answers are queued in the order the dialogs appear: first the save dialog with OK and
        // the path, then, for an existing file, the answer to the overwrite question.
        Env.Answer(platform::mrOk, path);
        if (r.exists)
            Env.Answer(r.answer);
        form->findChild<QAction*>("FileSaveAs")->trigger();
        ASSERT_GE(Env.Shown.size(), 1);
        EXPECT_EQ(Env.Shown[0].kind, platform::DialogRequest::SaveFile);
        EXPECT_EQ(Env.Shown[0].filter, "rtf file (*.rtf)");
        ASSERT_EQ(Env.Shown.size(), r.exists ? 2 : 1);
        if (r.exists) {
            EXPECT_EQ(Env.Shown[1].text, "Overwrite Existing File?");
            EXPECT_EQ(Env.Shown[1].icon, platform::MsgIcon::Confirmation);
            EXPECT_EQ(Env.Shown[1].buttons, platform::mbYes | platform::mbNo);
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (r.written) {
            EXPECT_TRUE(bytes.startsWith("{\\rtf1")) << bytes.constData();
            EXPECT_TRUE(bytes.contains("http://b\\u252?cher.example/\\u233?\\par\n"
                                       "http://x.example/\\{y\\}"))
                << bytes.constData();
        } else {
            EXPECT_EQ(bytes, "old");
        }
        EXPECT_EQ(form->RichEditWB1->document()->isModified(), !r.written);
    }
}

// Print is tried three ways: cancelled, where nothing is written and only the print dialog is
// asked; printed, where the PDF starts with "%PDF-"; and into a missing folder, where an error
// message follows. Select All and then Copy must put both lines on the clipboard joined by a
// newline.
TEST_F(WebLinksTest, PopupPrintsSelectsAndCopies) {
    ClipboardLock clipboard;
    OpenWindow();
    TfrmWebLinks* form = HostLinks({"http://a.invalid/", "http://b.invalid/"});
    const QString pdf = Env.File("links.pdf");
    struct Row {
        const char* what;
        QString printFile; // empty: the dialog is cancelled
        bool printed;
        bool error;
    };
    const Row rows[] = {
        {"cancelled", {}, false, false},
        {"printed", pdf, true, false},
        {"unwritable", Env.File("missing/folder/links.pdf"), false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The PDF is removed before each row, so a leftover from the printed row cannot satisfy
        // the later rows.
        QFile::remove(pdf);
        Env.Shown.clear();
        Env.PrintFile = r.printFile;
        form->findChild<QAction*>("Print1")->trigger();
        ASSERT_GE(Env.Shown.size(), 1);
        EXPECT_EQ(Env.Shown[0].kind, platform::DialogRequest::Print);
        QFile out(pdf);
        EXPECT_EQ(out.open(QIODevice::ReadOnly) && out.read(5) == "%PDF-", r.printed);
        EXPECT_EQ(Env.Shown.size(), r.error ? 2 : 1);
        if (r.error) {
            EXPECT_EQ(Env.Shown[1].icon, platform::MsgIcon::Error);
        }
    }
    QApplication::clipboard()->setText("before");
    form->findChild<QAction*>("SelectAll1")->trigger();
    form->findChild<QAction*>("Copy1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "http://a.invalid/\nhttp://b.invalid/");
}
