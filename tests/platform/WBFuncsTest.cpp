#include "WBFuncs.h"
#include "EmbeddedWB.h"
#include "HistoryStore.h"
#include "TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

using platform::TEmbeddedWB;

namespace {
const QByteArray kPage =
    "<html><head><title>Helper page</title></head><body><p>Hello links</p></body></html>";

// Milliseconds of processor time the calling (GUI) thread has used.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
// In a child run with the slow painter library preloaded: how many painters threads other than
// the main one are still destroying ("AtWork") or have destroyed ("Slowed"); -1 without it.
int slowPainters(const char* what) {
    const auto count = reinterpret_cast<int (*)()>(
        dlsym(RTLD_DEFAULT, (QByteArray("NorvalithSlowPainters") + what).constData()));
    return count ? count() : -1;
}
} // namespace

// One browser control in a window of its own, every dialog scripted.
class WBFuncsTest : public ::testing::Test {
protected:
    void SetUp() override {
        View = new TEmbeddedWB;
        View->resize(500, 400);
        View->show();
    }
    void TearDown() override { delete View.data(); }

    // Loads a page and waits until the engine reports it finished.
    void Load(const QUrl& url) {
        QSignalSpy finished(View.data(), &QWebEngineView::loadFinished);
        View->Navigate(url);
        ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }));
    }
    void LoadFile(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(WriteFile(Env.File(name), bytes));
        Load(QUrl::fromLocalFile(Env.File(name)));
    }
    // Starts a load from a server that accepts and never answers: the page stays loading.
    void LoadForever() {
        ASSERT_TRUE(Stalled.listen(QHostAddress::LocalHost));
        View->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(Stalled.serverPort()));
        ASSERT_TRUE(WaitFor([&] { return View->ReadyState() == platform::READYSTATE_LOADING; }));
    }

    TestEnv Env;
    QPointer<TEmbeddedWB> View;
    QTcpServer Stalled;
};

TEST_F(WBFuncsTest, HasHtmlDocumentOnlyForHtml) {
    EXPECT_FALSE(WBFuncs::HasHtmlDocument(nullptr));
    EXPECT_FALSE(WBFuncs::HasHtmlDocument(View)) << "a control that loaded nothing";
    LoadFile("plain.txt", "just text\n");
    EXPECT_FALSE(WBFuncs::HasHtmlDocument(View)) << "text/plain";
    LoadFile("page.html", kPage);
    EXPECT_TRUE(WBFuncs::HasHtmlDocument(View));
}

TEST_F(WBFuncsTest, SetDocumentCharsetTakesKnownNamesAndShowsThePageAgain) {
    QSignalSpy starts(View.data(), &QWebEngineView::loadStarted);
    // No document: refused, nothing reloaded.
    EXPECT_FALSE(WBFuncs::SetDocumentCharset(View, "utf-8"));
    EXPECT_FALSE(WBFuncs::SetDocumentCharset(nullptr, "utf-8"));
    LoadFile("page.html", kPage);
    struct Row {
        const char* name;
        bool accepted;
        const char* encoding; // the default encoding afterwards
        bool reload;          // the engine loads the page again (else it is written anew)
    };
    const Row rows[] = {
        {"", false, "utf-8", false}, // the settings of the row before stay
        {"no-such-charset", false, "utf-8", false},
        {"utf-8//TRANSLIT", false, "utf-8", false},
        {"iso-8859-2", true, "iso-8859-2", false},
        {"_autodetect_all", true, nullptr, true}, // the engine's own default
        {"windows-1256", true, "windows-1256", false},
    };
    View->settings()->setDefaultTextEncoding("utf-8");
    // A mark on the document in view: gone once the document is made anew.
    auto mark = [&] { View->page()->runJavaScript("document.body.setAttribute('data-old', '1')"); };
    auto marked = [&] {
        QVariant v;
        bool done = false;
        View->page()->runJavaScript("document.body && document.body.hasAttribute('data-old')",
                                    [&](const QVariant& r) {
                                        v = r;
                                        done = true;
                                    });
        WaitFor([&] { return done; });
        return v.toBool();
    };
    for (const Row& r : rows) {
        mark();
        ASSERT_TRUE(WaitFor(marked)) << r.name;
        starts.clear();
        QSignalSpy finished(View.data(), &QWebEngineView::loadFinished);
        EXPECT_EQ(WBFuncs::SetDocumentCharset(View, r.name), r.accepted) << r.name;
        if (r.accepted) {
            if (r.reload)
                ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; })) << r.name;
            EXPECT_TRUE(WaitFor([&] { return !marked(); })) << r.name;
            EXPECT_EQ(View->settings()->defaultTextEncoding(),
                      r.encoding ? QString::fromUtf8(r.encoding)
                                 : TEmbeddedWB::Profile()->settings()->defaultTextEncoding());
            View->settings()->setDefaultTextEncoding("utf-8");
        } else {
            QTest::qWait(150);
            EXPECT_TRUE(marked()) << r.name;
        }
        EXPECT_EQ(starts.count(), r.reload ? 1 : 0) << r.name;
    }
    // A plain-text document takes no charset either.
    LoadFile("plain.txt", "just text\n");
    starts.clear();
    EXPECT_FALSE(WBFuncs::SetDocumentCharset(View, "utf-8"));
    QTest::qWait(150);
    EXPECT_EQ(starts.count(), 0);
}

TEST_F(WBFuncsTest, WaitForCompleteEndsWhenThePageIsLoaded) {
    ASSERT_TRUE(WriteFile(Env.File("one.html"), "<title>One</title>1"));
    View->Navigate(QUrl::fromLocalFile(Env.File("one.html")));
    EXPECT_TRUE(WBFuncs::WaitForComplete(View));
    EXPECT_EQ(View->ReadyState(), platform::READYSTATE_COMPLETE);
    EXPECT_EQ(View->title(), "One");
    // Loading over a complete page waits for the new page, not the state of the old one.
    ASSERT_TRUE(WriteFile(Env.File("two.html"), "<title>Two</title>2"));
    EXPECT_TRUE(
        WBFuncs::LoadPageAndWait(View, QUrl::fromLocalFile(Env.File("two.html")).toString()));
    EXPECT_EQ(View->title(), "Two");
    // An anchor of the same document loads nothing and is complete at once.
    EXPECT_TRUE(WBFuncs::LoadPageAndWait(
        View, QUrl::fromLocalFile(Env.File("two.html")).toString() + "#end"));
    EXPECT_FALSE(WBFuncs::LoadPageAndWait(nullptr, "file:///"));
}

TEST_F(WBFuncsTest, LoadPageAndWaitLeavesNoHistoryEntry) {
    platform::HistoryStore::Default().Clear();
    ASSERT_TRUE(WriteFile(Env.File("one.html"), "<title>One</title>1"));
    ASSERT_TRUE(WriteFile(Env.File("two.html"), "<title>Two</title>2"));
    const QString one = QUrl::fromLocalFile(Env.File("one.html")).toString();
    const QString two = QUrl::fromLocalFile(Env.File("two.html")).toString();
    // Into a control with no page yet, and over a page in view.
    for (const QString& first : {QString(), one}) {
        SCOPED_TRACE(first.isEmpty() ? "no page before" : "over a page");
        if (!first.isEmpty())
            Load(QUrl(first));
        const int entries = View->history()->count();
        const qsizetype back = View->TravelLogBack().size();
        EXPECT_TRUE(WBFuncs::LoadPageAndWait(View, two));
        EXPECT_EQ(View->title(), "Two");
        EXPECT_EQ(View->history()->count(), qMax(entries, 1)) << "the page in view made way";
        EXPECT_EQ(View->TravelLogBack().size(), back);
        EXPECT_FALSE(platform::HistoryStore::Default().Find(two).has_value());
        EXPECT_TRUE(View->AddToHistory) << "later pages are recorded again";
    }
    EXPECT_TRUE(platform::HistoryStore::Default().Find(one).has_value());
}

TEST_F(WBFuncsTest, WaitForCompleteEndsWhenTheControlIsDestroyedWithoutSpinning) {
    LoadForever();
    QTimer::singleShot(600, [this] { delete View.data(); });
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuMs();
    EXPECT_FALSE(WBFuncs::WaitForComplete(View));
    const double used = threadCpuMs() - cpu;
    EXPECT_TRUE(View.isNull());
    EXPECT_GE(wall.elapsed(), 550);
    // A polling loop keeps the GUI thread busy for the whole wait.
    EXPECT_LT(used, 0.4 * wall.elapsed()) << used << " ms of " << wall.elapsed();
}

TEST_F(WBFuncsTest, WaitForCompleteEndsWhenTheApplicationQuits) {
    LoadForever();
    bool returned = false;
    bool result = true;
    QTimer::singleShot(0, [&] {
        result = WBFuncs::WaitForComplete(View);
        returned = true;
    });
    QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); }); // a hung wait fails
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result);
    EXPECT_FALSE(View.isNull());
}

TEST_F(WBFuncsTest, PrintDocumentAsksThenPrintsOrReports) {
    struct Row {
        const char* what;
        const char* page;      // "html", "none" (nothing loaded) or "loading"
        const char* printFile; // empty: the dialog is cancelled
        bool dialog;
        const char* message; // empty: none
        bool printed;
    };
    const QString pdf = Env.File("out.pdf");
    const Row rows[] = {
        {"cancelled", "html", "", true, "Canceled by User", false},
        {"printed", "html", "out.pdf", true, "", true},
        {"unwritable", "html", "missing/folder/out.pdf", true, "Error While Printing", false},
        {"no document", "none", "out.pdf", false, "", false},
        {"still loading", "loading", "out.pdf", false, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        delete View.data();
        SetUp();
        if (QByteArray(r.page) == "html")
            LoadFile("page.html", kPage);
        else if (QByteArray(r.page) == "loading")
            LoadForever();
        QFile::remove(pdf);
        Env.PrintFile = *r.printFile ? Env.File(r.printFile) : QString();
        Env.Shown.clear();
        WBFuncs::PrintDocument(View);
        const bool dialog =
            !Env.Shown.isEmpty() && Env.Shown[0].kind == platform::DialogRequest::Print;
        EXPECT_EQ(dialog, r.dialog);
        QStringList messages = Env.ShownTexts().mid(dialog ? 1 : 0);
        EXPECT_EQ(messages, *r.message ? QStringList{r.message} : QStringList{});
        QFile out(pdf);
        EXPECT_EQ(out.open(QIODevice::ReadOnly) && out.read(5) == "%PDF-", r.printed);
        Stalled.close();
    }
}

// The engine paints a print job on a thread of its own that closes its PDF library (shared by
// every job, without a lock) only after it has reported the end. A print returns once that thread
// has ended: a next job or the program's exit never races it. Shown in a child whose painting
// threads are slowed down after their report.
TEST_F(WBFuncsTest, PrintingReturnsOnceTheEnginesPaintingThreadHasEnded) {
    if (!qEnvironmentVariableIsSet("NORVALITH_SLOW_PAINTER_CHILD")) {
        EXPECT_TRUE(PassesInChild({{"LD_PRELOAD", NORVALITH_SLOW_PAINTER_LIBRARY},
                                   {"NORVALITH_SLOW_PAINTER_CHILD", "1"}}));
        return;
    }
    ASSERT_EQ(slowPainters("Slowed"), 0) << "the library is preloaded";
    LoadFile("page.html", kPage);
    for (int i = 0; i < 2; ++i) { // back to back
        const QString file = Env.File(QStringLiteral("direct%1.pdf").arg(i));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        ASSERT_TRUE(WBFuncs::PrintToPrinter(View, &printer)) << i;
        EXPECT_EQ(slowPainters("AtWork"), 0) << i;
        EXPECT_TRUE(ReadFile(file).startsWith("%PDF-")) << i;
    }
    Env.PrintFile = Env.File("asked.pdf");
    WBFuncs::PrintDocument(View);
    EXPECT_EQ(slowPainters("AtWork"), 0);
    EXPECT_TRUE(ReadFile(Env.PrintFile).startsWith("%PDF-"));
    // A PDF file the print dialog names is written by the engine itself, without painting.
    EXPECT_EQ(slowPainters("Slowed"), 2) << "every painted job on a thread of its own";
}

// The program told to end while a print is still painting: the print is let end before the
// printer, which the caller frees next, goes away.
TEST_F(WBFuncsTest, AProgramEndingDuringAPrintLetsItFinishFirst) {
    if (!qEnvironmentVariableIsSet("NORVALITH_SLOW_PAINTER_CHILD")) {
        EXPECT_TRUE(PassesInChild({{"LD_PRELOAD", NORVALITH_SLOW_PAINTER_LIBRARY},
                                   {"NORVALITH_SLOW_PAINTER_CHILD", "1"},
                                   {"NORVALITH_SLOW_PAINTER_START", "1"}}));
        return;
    }
    LoadFile("page.html", kPage);
    const QString file = Env.File(QStringLiteral("ending.pdf"));
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    // Told to end once the painting has begun.
    QTimer ending;
    QObject::connect(&ending, &QTimer::timeout, [&] {
        if (slowPainters("AtWork") > 0) {
            ending.stop();
            QCoreApplication::exit(0);
        }
    });
    ending.start(5);
    const bool printed = WBFuncs::PrintToPrinter(View, printer.get());
    EXPECT_EQ(slowPainters("AtWork"), 0);
    printer.reset();
    // The engine may also give the job up when the program ends; a job it finished is whole.
    if (printed)
        EXPECT_TRUE(ReadFile(file).startsWith("%PDF-"));
}

TEST_F(WBFuncsTest, DocumentCommandsReachThePage) {
    ClipboardLock clipboard;
    QApplication::clipboard()->setText("before");
    // Without a document every command does nothing.
    WBFuncs::ExecDocumentCommand(View, false, WBFuncs::OLECMDID_SELECTALL, 0);
    WBFuncs::ExecDocumentCommand(View, false, WBFuncs::OLECMDID_COPY, 0);
    QTest::qWait(200);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    LoadFile("page.html", kPage);
    ASSERT_TRUE(ActivateInProcess(View)); // the window a person works in is the active one
    WBFuncs::ExecDocumentCommand(View, false, 9999, 0); // unknown: nothing
    WBFuncs::ExecDocumentCommand(View, false, WBFuncs::OLECMDID_SELECTALL, 0);
    WBFuncs::ExecDocumentCommand(View, false, WBFuncs::OLECMDID_COPY, 0);
    EXPECT_TRUE(WaitFor([] { return QApplication::clipboard()->text().contains("Hello links"); }))
        << QApplication::clipboard()->text().toStdString();

    QVariant range;
    WBFuncs::ExecDocumentCommand(View, false, WBFuncs::OLECMDID_GETZOOMRANGE, 0, {}, &range);
    EXPECT_EQ(range.toInt(), WBFuncs::ZoomLargest << 16);
    const double medium = View->zoomFactor();
    QVariant level;
    WBFuncs::ExecDocumentCommand(View, false, WBFuncs::OLECMDID_ZOOM, 0, 99, &level);
    EXPECT_EQ(level.toInt(), WBFuncs::ZoomLargest) << "clamped into the range";
    EXPECT_GT(View->zoomFactor(), medium);
}
