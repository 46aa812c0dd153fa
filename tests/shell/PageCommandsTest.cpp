/*
 * Checks the page commands of the window's menus and toolbar: text size, encoding, offline mode,
 * send link, home page, print preview and print, save, open, view source, properties and the find
 * bar. Each test shows a page, either a file written into the test folder through ShowFile or a
 * page of a local HTTP server. It then triggers a menu item by its object name and checks the
 * page, the menu marks, or what the fixture's Env recorded. Env.Answer and Env.Responder answer
 * the dialogs, and Env.Shown keeps each dialog request, whose kind, title and text the tests
 * compare. Printed output goes to PDF files, which are checked by page count or drawn and read
 * back with pdftoppm and pdftotext.
 */
#include "page/PageCommands.h"
#include "BrowserHelpers.h"
#include "LocalHttpServer.h"
#include "OfflineMode.h"
#include "Shell.h"
#include "ShellFixture.h"
#include "WBFuncs.h"
#include "core/CodePage.h"
#include "core/Registry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

using platform::TEmbeddedWB;

namespace {
class PageCommandsTest : public ShellTest {
protected:
    // A browser tab showing a file of the test folder.
    TEmbeddedWB* ShowFile(const QString& name, const QByteArray& bytes, const QString& title) {
        // Uses expectations rather than assertions, because gtest's ASSERT macros cannot return a
        // value. On failure it still returns the tab, or null when there is none.
        EXPECT_TRUE(WriteFile(Env.File(name), bytes));
        TEmbeddedWB* b = Window->CurrentWebBrowser();
        EXPECT_NE(b, nullptr);
        if (b) {
            // The written file's URL; the load is awaited until the given title shows.
            EXPECT_TRUE(LoadAndWaitTitle(b, QUrl::fromLocalFile(Env.File(name)).toString(), title));
        }
        return b;
    }
    TEmbeddedWB* ShowPage() {
        return ShowFile("page.html",
                        "<html><head><title>Page</title></head><body>"
                        "<p>Some text to print.</p></body></html>",
                        "Page");
    }
    // Counts page objects by the text "/Type /Page" followed by a newline, return, slash, space or
    // ">", so a "/Type /Pages" tree node is not counted. Returns 0 when the file does not start
    // like a PDF.
    int PdfPages(const QString& file) {
        const QByteArray pdf = ReadFile(file);
        if (!pdf.startsWith("%PDF-"))
            return 0;
        return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                   pdf.count("/Type /Page/") + pdf.count("/Type /Page ") +
                   pdf.count("/Type /Page>"));
    }
};

// The first page of a PDF file drawn at 36 dots per inch; null when it cannot be drawn.
QImage RenderFirstPage(const QString& pdf) {
    // A missing tool fails the test but lets the run go on; the start below then fails, and a null
    // image is returned.
    const QString tool = QStandardPaths::findExecutable("pdftoppm");
    EXPECT_FALSE(tool.isEmpty()) << "pdftoppm (poppler-utils) is installed by scripts/setup test";
    QProcess p;
    // 36 dots per inch, gray, first page only (-f 1 -l 1). No output name is given, so the picture
    // comes on standard output, which is read below.
    p.start(tool, {"-r", "36", "-gray", "-f", "1", "-l", "1", pdf});
    // Returns a null image when the tool runs over 60 s or exits with an error.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage::fromData(p.readAllStandardOutput());
}

// The text pdftotext reads out of a PDF file.
QString PdfText(const QString& pdf) {
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    EXPECT_FALSE(tool.isEmpty()) << "pdftotext (poppler-utils) is installed by scripts/setup test";
    QProcess p;
    // The output name "-" sends the text to standard output.
    p.start(tool, {pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first and last column of dark dots on a row of the picture (-1 for none).
std::pair<int, int> DarkSpan(const QImage& image, int row) {
    // A dot is dark when its gray value is below 100 of 255. For example, a row black from column
    // 10 to 20 gives {10, 20}.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, row)) < 100) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

// Text Size items in menu order. Index i sets zoom level 4 - i, so Largest is 4, Medium 2 and
// Smallest 0.
const char* const kSizes[] = {"Largest", "Larger", "Medium", "Smaller", "Smallest"};
} // namespace

TEST_F(PageCommandsTest, TextSizeSetsTheLevelAndDisablesTheChoiceInBothMenus) {
    OpenWindow();
    TEmbeddedWB* b = ShowPage();
    ASSERT_NE(b, nullptr);
    QMenu* zoom = Window->findChild<QMenu*>("Zoom1");
    QMenu* popup = Window->fsPopUp;
    // One character per item, '+' for enabled and '-' for disabled; "++-++" means Medium, index 2,
    // is in use.
    auto enabledStates = [](QMenu* m) {
        QString s;
        for (QAction* a : m->actions())
            s += a->isEnabled() ? u'+' : u'-';
        return s;
    };
    // At start "Medium" is the one disabled in both.
    EXPECT_EQ(enabledStates(zoom), "++-++");
    EXPECT_EQ(enabledStates(popup), "++-++");
    // twin 0 drives the Zoom1 menu and twin 1 the pop-up menu; both must show the same state
    // afterwards.
    for (int twin = 0; twin < 2; ++twin)
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(QStringLiteral("%1 from %2")
                             .arg(kSizes[i])
                             .arg(twin ? "Zoom" : "Text Size")
                             .toStdString());
            QAction* item = (twin ? popup : zoom)->actions()[i];
            // A disabled item is the size in use and cannot be triggered, so the next one is
            // chosen first (index 0 when i is 4).
            if (!item->isEnabled()) // the size in use: choose another first
                (twin ? popup : zoom)->actions()[(i + 1) % 5]->trigger();
            item->trigger();
            QString expected = "+++++";
            expected[i] = u'-';
            EXPECT_EQ(enabledStates(zoom), expected);
            EXPECT_EQ(enabledStates(popup), expected);
            QVariant level;
            // Asks the document for its current zoom level without changing it.
            WBFuncs::ExecDocumentCommand(b, false, WBFuncs::OLECMDID_ZOOM, 0, {}, &level);
            EXPECT_EQ(level.toInt(), 4 - i);
        }
}

TEST_F(PageCommandsTest, EncodingKeepsItsMarkWhenThePageRefusesTheCharset) {
    OpenWindow();
    ShowPage();
    QAction* automatic = Window->MenuItem("CharSetAutomatic");
    QAction* utf8 = Window->MenuItem("UnicodeUTF81");
    QAction* western = Window->MenuItem("WesternEuropeanISO1");
    QAction* big5 = Window->MenuItem("ChineseTraditionalBIG51");
    EXPECT_TRUE(automatic->isChecked());
    // Each item's data holds the charset name that the item applies.
    EXPECT_EQ(big5->data().toString(), "big5");
    utf8->trigger();
    EXPECT_TRUE(utf8->isChecked());
    EXPECT_FALSE(automatic->isChecked());
    big5->trigger();
    EXPECT_TRUE(big5->isChecked()) << "Big5 is a charset the page can take";
    // A plain-text document takes no charset: the mark stays where it was.
    ShowFile("plain.txt", "just text", "plain.txt");
    western->trigger();
    // The choice is refused: western gets no mark, big5 keeps its mark, and panel 3 names the
    // refused choice.
    EXPECT_FALSE(western->isChecked());
    EXPECT_TRUE(big5->isChecked());
    EXPECT_EQ(Window->StatusBar1->PanelText(3),
              "This page cannot be shown in Western European (ISO).");
}

TEST_F(PageCommandsTest, OfflineModeBlocksThenAllowsLoopbackPages) {
    OpenWindow();
    LocalHttpServer server;
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    QAction* offline = Window->MenuItem("OfflineMode1");
    ASSERT_FALSE(offline->isChecked());
    offline->trigger();
    EXPECT_TRUE(offline->isChecked());
    // The menu mark and platform::IsOffline agree.
    EXPECT_TRUE(platform::IsOffline());
    b->Navigate(server.Url("/page/1"));
    ASSERT_TRUE(
        WaitFor([&] { return b->ReadyState() == platform::READYSTATE_COMPLETE && !b->Busy(); }));
    // A further 300 ms gives any late request time to reach the server before checking that it saw
    // none.
    QTest::qWait(300);
    EXPECT_TRUE(server.Requests.isEmpty());
    // Whatever the tab shows, it is not the server's page.
    EXPECT_NE(b->title(), "Page 1");

    offline->trigger();
    EXPECT_FALSE(offline->isChecked());
    EXPECT_FALSE(platform::IsOffline());
    EXPECT_TRUE(LoadAndWaitTitle(b, server.Url("/page/2"), "Page 2"));
    // The first request the server saw is the online load.
    EXPECT_EQ(server.Requests.value(0), "/page/2");
}

// SendLinkAddress builds a mailto URL with no recipient, the title as subject and the address as
// body, each percent-encoded. For example, "Q & A #1?" becomes "Q%20%26%20A%20%231%3F", so '&' and
// '#' cannot split the query.
TEST(SendLink, SubjectAndBodyArePercentEncoded) {
    struct Row {
        const char *title, *address, *mailto;
    };
    const Row rows[] = {
        {"Plain", "http://a.example/", "mailto:?subject=Plain&body=http%3A%2F%2Fa.example%2F"},
        {"Q & A #1?", "http://a.example/?x=1&y=2#frag",
         "mailto:?subject=Q%20%26%20A%20%231%3F&body=http%3A%2F%2Fa.example%2F%3Fx%3D1%26y%3D2%"
         "23frag"},
        {"", "about:blank", "mailto:?subject=&body=about%3Ablank"},
        {"Caf\xc3\xa9", "http://a.example/",
         "mailto:?subject=Caf%C3%A9&body=http%3A%2F%2Fa.example%2F"},
    };
    for (const Row& r : rows) {
        const QString address = SendLinkAddress(QString::fromUtf8(r.title), r.address);
        EXPECT_EQ(address, QString::fromLatin1(r.mailto));
        // Read back, the two fields are whole.
        const QUrlQuery query(QUrl(address).query());
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QString::fromUtf8(r.title));
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), QString::fromLatin1(r.address));
    }
}

TEST_F(PageCommandsTest, SendLinkOpensTheMailAddressOfThePage) {
    OpenWindow();
    ShowFile("amp.html", "<title>Fish &amp; Chips</title>x", "Fish & Chips");
    QList<QUrl> opened;
    // The handler receives the URL the shell would open and keeps it instead; it is reset to empty
    // right after the command.
    platform::Shell::SetOpenHandler([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    Window->MenuItem("SendLinkofCurrentPage1")->trigger();
    platform::Shell::SetOpenHandler({});
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery query(opened[0].query());
    EXPECT_EQ(opened[0].scheme(), "mailto");
    // The page read the title's "&amp;" as "&", and the encoded subject keeps it whole.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Fish & Chips");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              QUrl::fromLocalFile(Env.File("amp.html")).toString());
}

TEST_F(PageCommandsTest, HomePageIsStoredAsTypedAndHomeGoesThere) {
    OpenWindow();
    LocalHttpServer server;
    const QString key = "Software\\Microsoft\\Internet Explorer\\Main";
    // A value already stored, so the Cancel below can be seen to keep it.
    platform::Registry::WriteString(key, "Start Page", "http://kept.invalid/");
    // Env.Answer sets the next dialog's button and text; this text must be ignored because the
    // answer is Cancel.
    Env.Answer(platform::mrCancel, server.Url("/Ignored"));
    Window->MenuItem("SetHomePageforBrowser1")->trigger();
    EXPECT_EQ(platform::Registry::ReadString(key, "Start Page"), "http://kept.invalid/");

    // Mixed case in the path shows that the address is stored exactly as typed.
    const QString home = server.Url("/Start/MixedCase");
    Env.Answer(platform::mrOk, home);
    Window->MenuItem("SetHomePageforBrowser1")->trigger();
    EXPECT_EQ(Env.Shown.last().title, "Set Browser Homepage");
    EXPECT_EQ(Env.Shown.last().text, "Enter address for new homepage: ");
    EXPECT_EQ(platform::Registry::ReadString(key, "Start Page"), home);
    Window->HomeBtn->click();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    EXPECT_TRUE(WaitFor([&] { return b->title() == "Page MixedCase"; }));
    // The server saw the path in its original case.
    EXPECT_EQ(server.Requests.value(0), "/Start/MixedCase");
    // "Current IE Home Page" shows it, on any tab.
    Env.Shown.clear();
    // The dialog shows the stored address and nothing else.
    Window->MenuItem("CurrentIEHomePage1")->trigger();
    EXPECT_EQ(Env.ShownTexts(), QStringList{home});
}

TEST_F(PageCommandsTest, PrintPreviewAndPrintProducePages) {
    OpenWindow();
    ShowPage();
    const QString preview = Env.File("preview.pdf");
    // Runs the preview dialog's paint callback into a PDF printer so the preview's pages can be
    // counted, then cancels every dialog.
    Env.Responder = [&](const platform::DialogRequest& r) {
        if (r.kind == platform::DialogRequest::PrintPreview && r.paint) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(preview);
            r.paint(&printer);
        }
        return platform::DialogAnswer{platform::mrCancel, {}};
    };
    // The toolbar's Print button shows the preview, as the menu item does.
    Window->PrintBtn->click();
    ASSERT_FALSE(Env.Shown.isEmpty());
    EXPECT_EQ(Env.Shown.last().kind, platform::DialogRequest::PrintPreview);
    EXPECT_GE(PdfPages(preview), 1);
    // Removed so the next check sees only the menu item's output.
    QFile::remove(preview);
    Window->MenuItem("PrintPreview")->trigger();
    EXPECT_GE(PdfPages(preview), 1);
    Env.Responder = nullptr;

    // Env.PrintFile sends the real print job to this PDF file.
    Env.PrintFile = Env.File("printed.pdf");
    Window->MenuItem("Print")->trigger();
    EXPECT_GE(PdfPages(Env.PrintFile), 1);
    // The toolbar buttons name their commands in their tooltips.
    EXPECT_EQ(Window->PrintBtn->toolTip(), "Print");
    EXPECT_EQ(Window->OpenBtn->toolTip(), "Open");
}

TEST_F(PageCommandsTest, SaveAsWritesTheFileTheDialogNames) {
    OpenWindow();
    ShowPage();
    const QString file = Env.File("saved.mht");
    // The save dialog answers OK with this file name.
    Env.Answer(platform::mrOk, file);
    Window->MenuItem("SaveAs1")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !Env.Shown.isEmpty(); }));
    EXPECT_EQ(Env.Shown.last().kind, platform::DialogRequest::SaveFile);
    EXPECT_EQ(Env.Shown.last().title, "Save As");
    // Polled, because the file is written asynchronously.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(file).contains("Some text to print."); }));
    EXPECT_TRUE(ReadFile(file).contains("multipart/related")) << "a web archive";
}

TEST_F(PageCommandsTest, CookieAndHistoryFoldersAlsoFromAHostedTab) {
    OpenWindow();
    Window->ShowAllLinksinthispage1Click(); // a hosted window's tab is active
    ASSERT_EQ(Window->CurrentWebBrowser(), nullptr);
    const QString key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    // With no Cookies value, the profile's persistent storage path is shown instead; the History
    // value is shown as stored.
    platform::Registry::DeleteValue(key, "Cookies");
    platform::Registry::WriteString(key, "History", "/set/history");
    Env.Shown.clear();
    Window->MenuItem("ShowCookiesPath1")->trigger();
    Window->MenuItem("ShowHistoryPath1")->trigger();
    EXPECT_EQ(Env.ShownTexts(),
              QStringList({TEmbeddedWB::Profile()->persistentStoragePath(), "/set/history"}));
    // Removed so later tests find no History value.
    platform::Registry::DeleteValue(key, "History");
}

TEST_F(PageCommandsTest, OpenShowsTheFileInANewTabAndCancelOpensNone) {
    OpenWindow();
    ASSERT_TRUE(WriteFile(Env.File("opened.html"), "<title>Opened</title>x"));
    const int tabs = Tabs()->PageCount();
    // Cancel with no name: no tab opens.
    Env.Answer(platform::mrCancel);
    Window->OpenBtn->click();
    EXPECT_EQ(Tabs()->PageCount(), tabs);
    Env.Answer(platform::mrOk, Env.File("opened.html"));
    Window->MenuItem("Open1")->trigger();
    EXPECT_EQ(Env.Shown.last().kind, platform::DialogRequest::OpenFile);
    // The filter list begins with the web file types, followed by image files.
    EXPECT_TRUE(Env.Shown.last().filter.startsWith(
        "Internet Files (*.htm *.html *.url *.mht *.mhtml *.php *.asp);;Image Files"));
    ASSERT_EQ(Tabs()->PageCount(), tabs + 1);
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(WaitFor([&] { return b->title() == "Opened"; }));
}

TEST_F(PageCommandsTest, SourceCodeOpensATabWithThePagesSource) {
    OpenWindow();
    ShowPage();
    const int tabs = Tabs()->PageCount();
    Window->MenuItem("ViewSource1")->trigger();
    ASSERT_EQ(Tabs()->PageCount(), tabs + 1);
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    // A view-source tab, whose body text is the page's markup, so the title tag appears as plain
    // text.
    EXPECT_EQ(b->url().scheme(), "view-source");
    EXPECT_TRUE(WaitFor([&] {
        return Evaluate(b, "document.body ? document.body.innerText : ''")
            .toString()
            .contains("<title>Page</title>");
    }));
}

TEST_F(PageCommandsTest, EveryEncodingNamesACharsetAndVersionNamesTheEngine) {
    OpenWindow(false);
    const QList<QAction*> items = Window->findChild<QMenu*>("CharacterSet1")->actions();
    // Twelve charset items. Each item's data is either the automatic choice or a name that
    // CodePage accepts.
    ASSERT_EQ(items.size(), 12);
    for (QAction* item : items) {
        const QString name = item->data().toString();
        EXPECT_TRUE(name == "_autodetect_all" ||
                    platform::CodePage::FromName(name.toUtf8()).IsValid())
            << item->objectName().toStdString() << " " << name.toStdString();
    }
    Window->MenuItem("IEversion1")->trigger();
    ASSERT_FALSE(Env.Shown.isEmpty());
    // The version message contains the engine version that qWebEngineChromiumVersion reports.
    EXPECT_TRUE(Env.Shown.last().text.contains(qWebEngineChromiumVersion()));
    // No Internet Options item exists.
    EXPECT_EQ(Window->MenuItem("InternetOptions1"), nullptr);
}

TEST_F(PageCommandsTest, PropertiesNameTitleAddressTypeAndSize) {
    OpenWindow();
    ShowPage();
    Env.Shown.clear();
    Window->MenuItem("Properties1")->trigger();
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].title, "Properties");
    // The size as written to disk, in bytes.
    const QString size = QString::number(ReadFile(Env.File("page.html")).size());
    // Four lines: title, file URL, MIME type and size.
    EXPECT_EQ(Env.Shown[0].text,
              QStringLiteral("Title: Page\nAddress: %1\nType: text/html\nSize: %2 bytes")
                  .arg(QUrl::fromLocalFile(Env.File("page.html")).toString(), size));
}

TEST_F(PageCommandsTest, EncodingDecodesThePagesOwnBytesAgain) {
    OpenWindow();
    LocalHttpServer server;
    // The same three bytes are put into element t of every page; only the chosen charset decides
    // how they show.
    const QByteArray text = "\xB1\xE6\xEA";
    const QByteArray declared = "<html><head><meta charset=\"iso-8859-1\"><title>Declared</title>"
                                "</head><body><p id=\"t\">" +
                                text + "</p></body></html>";
    const QByteArray undeclared = "<html><head><title>Undeclared</title></head><body><p id=\"t\">" +
                                  text + "</p></body></html>";
    // "/declared" answers with the page that has a meta charset, any other path with the page
    // without one, both as text/html.
    server.Handler = [&](const QString& path) {
        LocalHttpServer::Reply r{path == "/declared" ? declared : undeclared, "text/html"};
        return r;
    };
    // A copy, because replace() changes the array in place while undeclared is still served
    // unchanged.
    QByteArray file = undeclared;
    ASSERT_TRUE(WriteFile(Env.File("undeclared.html"), file.replace("Undeclared", "File")));
    struct Page {
        const char* name;
        QString url, title;
    };
    const Page pages[] = {
        {"declared page over HTTP", server.Url("/declared"), "Declared"},
        {"undeclared local file", QUrl::fromLocalFile(Env.File("undeclared.html")).toString(),
         "File"},
        {"undeclared page over HTTP", server.Url("/undeclared"), "Undeclared"},
    };
    struct Choice {
        const char* item;
        const char16_t* shown;
    };
    // Each menu item paired with the text it must show for those bytes, whatever charset the page
    // declares.
    const Choice choices[] = {
        {"CentralEuropeanISO1", u"\u0105\u0107\u0119"},
        {"GreekWindows1", u"\u00B1\u03B6\u03BA"},
        {"WesternEuropeanISO1", u"\u00B1\u00E6\u00EA"},
        {"Korean1", u"\uFFFD\uFFFD\uFFFD"},
    };
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    // textContent of element t as the page decoded it.
    auto shown = [&] { return Evaluate(b, "document.getElementById('t').textContent").toString(); };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        ASSERT_TRUE(LoadAndWaitTitle(b, page.url, page.title));
        // History count before any choice; re-decoding must not add entries.
        const int entries = b->history()->count();
        for (const Choice& choice : choices) {
            SCOPED_TRACE(choice.item);
            QAction* item = Window->MenuItem(choice.item);
            item->trigger();
            EXPECT_TRUE(item->isChecked());
            const QString expected = QString::fromUtf16(choice.shown);
            // Polled, because the page is decoded again asynchronously after the choice.
            EXPECT_TRUE(WaitFor([&] { return shown() == expected; })) << shown().toStdString();
            EXPECT_EQ(b->url(), QUrl(page.url));
            EXPECT_EQ(b->history()->count(), entries) << "the page is shown again in place";
        }
    }
}

TEST_F(PageCommandsTest, PrintedPagesFillThePaintAreaInEitherOrientation) {
    OpenWindow();
    // A black band across the whole width of the page, and a line of text under it.
    ShowFile("band.html",
             "<html><head><title>Band</title></head><body style='margin:0'>"
             "<div style='background:black;height:60px'></div><p>Landscape words here</p>"
             "</body></html>",
             "Band");
    const QString preview = Env.File("preview.pdf");
    const QString printed = Env.File("printed.pdf");
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QPageLayout layout;
    // Answers each dialog. Page Setup turns the printer to the current orientation and keeps its
    // layout for the margin checks. Preview paints into preview.pdf on the same layout and is
    // cancelled. Print is sent to printed.pdf. Every other dialog gets OK.
    Env.Responder = [&](const platform::DialogRequest& r) {
        if (r.kind == platform::DialogRequest::PageSetup) {
            r.printer->setPageOrientation(orientation);
            layout = r.printer->pageLayout();
        }
        if (r.kind == platform::DialogRequest::PrintPreview) {
            // The preview's pages painted into a PDF file, on the previewed page.
            QPrinter printer(QPrinter::HighResolution);
            printer.setPageLayout(r.printer->pageLayout());
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(preview);
            r.paint(&printer);
            return platform::DialogAnswer{platform::mrCancel, {}};
        }
        if (r.kind == platform::DialogRequest::Print) {
            r.printer->setOutputFormat(QPrinter::PdfFormat);
            r.printer->setOutputFileName(printed);
        }
        return platform::DialogAnswer{platform::mrOk, {}};
    };
    for (QPageLayout::Orientation o : {QPageLayout::Landscape, QPageLayout::Portrait}) {
        const bool landscape = o == QPageLayout::Landscape;
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        orientation = o;
        QFile::remove(preview);
        QFile::remove(printed);
        // Page Setup runs first, so Preview and Print both use the orientation it set.
        Window->MenuItem("PrintSetup")->trigger();
        Window->MenuItem("PrintPreview")->trigger();
        Window->MenuItem("Print")->trigger();
        for (const QString& pdf : {preview, printed}) {
            SCOPED_TRACE(pdf.toStdString());
            const QImage page = RenderFirstPage(pdf);
            ASSERT_FALSE(page.isNull());
            // A4 at 36 dots per inch (half a point a dot), turned as set up.
            EXPECT_NEAR(page.width(), landscape ? 421 : 298, 2);
            EXPECT_NEAR(page.height(), landscape ? 298 : 421, 2);
            // Margins in points are halved to give dots at 36 dpi, for example 36 pt becomes 18
            // dots. A4 is 595 by 842 points, which gives the 298 by 421 dots above.
            const QMarginsF margins = layout.margins(QPageLayout::Point) / 2;
            // 8 dots below the top margin falls inside the 60 px band, so that row is dark from
            // the left margin to the right one.
            const auto [first, last] = DarkSpan(page, int(margins.top()) + 8);
            EXPECT_NEAR(first, margins.left(), 3);
            EXPECT_NEAR(last, page.width() - 1 - margins.right(), 3)
                << "the band reaches the right margin";
            // A row 3 dots above the top margin must hold no dark dot.
            EXPECT_EQ(DarkSpan(page, int(margins.top()) - 3).first, -1)
                << "nothing above the top margin";
        }
        // The file keeps the page's text as text.
        EXPECT_TRUE(PdfText(printed).contains("Landscape words here"));
        // An upper bound on the printed file's size in bytes.
        EXPECT_LT(ReadFile(printed).size(), 200000);
    }
    Env.Responder = nullptr;
}

TEST_F(PageCommandsTest, FindBarFindsNextAndPreviousSaysNotFoundAndClosesOnEsc) {
    OpenWindow();
    TEmbeddedWB* b = ShowFile("fruit.html",
                              "<html><head><title>Fruit</title></head><body>"
                              "<p>apple pear Apple plum apple</p></body></html>",
                              "Fruit");
    ASSERT_NE(b, nullptr);
    // The focus checks need the window to be active.
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    Window->ToolBtnSearch->click();
    auto* bar = Window->findChild<QWidget*>("FindBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    auto* text = bar->findChild<QLineEdit*>("FindText");
    auto* status = bar->findChild<QLabel*>("FindStatus");
    ASSERT_TRUE(text && status);
    // Opening the bar puts the keyboard focus in its text box, so the keys below go to it.
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == text; }));
    QTest::keyClicks(QApplication::focusWidget(), "apple");
    struct Step {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        bool matchCase; // the box clicked on before the step
        const char* status;
    };
    // The page has three "apple" when case is ignored and two when it is matched. Shift+Return
    // searches backward, and both directions wrap around.
    const Step steps[] = {
        {"first", Qt::NoModifier, false, "1 of 3"},
        {"next", Qt::NoModifier, false, "2 of 3"},
        {"next", Qt::NoModifier, false, "3 of 3"},
        {"next wraps", Qt::NoModifier, false, "1 of 3"},
        {"previous wraps", Qt::ShiftModifier, false, "3 of 3"},
        {"previous", Qt::ShiftModifier, false, "2 of 3"},
        // "Apple" was shown: the next lower-case one after it.
        {"match case", Qt::NoModifier, true, "2 of 2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.matchCase) {
            auto* box = bar->findChild<QCheckBox*>("FindMatchCase");
            // Clicked 5 pixels from the box's left edge and half way down, as a mouse click would
            // land.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            EXPECT_TRUE(box->isChecked());
        }
        // Cleared so the wait sees this step's text even when it repeats an earlier one, such as
        // "1 of 3" in the fourth step.
        status->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, step.modifiers);
        EXPECT_TRUE(WaitFor([&] { return status->text() == step.status; }))
            << status->text().toStdString();
    }
    // The toolbar's button with a text nowhere on the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "cherry");
    Window->findChild<QToolButton*>("FindNext")->click();
    EXPECT_TRUE(WaitFor([&] { return status->text() == "not found"; }))
        << status->text().toStdString();
    // Esc closes the bar and the page has the focus again; the menu item opens it once more.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    // The focus may land on the tab itself or on its focus proxy.
    EXPECT_TRUE(WaitFor([&] { return b->hasFocus() || b->focusProxy()->hasFocus(); }));
    Window->MenuItem("Search1")->trigger();
    EXPECT_TRUE(bar->isVisible());
    // The reopened bar keeps the last text that was searched for.
    EXPECT_EQ(text->text(), "cherry");
}
