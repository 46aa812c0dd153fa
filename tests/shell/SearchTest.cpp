/*
 * Tests for the search box: one group checks the engine table, name lookup, percent-encoding and
 * address building without a window, and the other drives a real main window. The window tests
 * type an engine name and query and press the button or Enter, then compare the captured
 * navigation with BuildSearchAddress for the same input, so both paths must agree. The "Current
 * Page" tests load a page from a local server and count the highlight spans in the DOM. They also
 * check that the highlight never navigates or runs the query as script.
 */
#include "BrowserHelpers.h"
#include "LocalHttpServer.h"
#include "ShellFixture.h"
#include "search/HighlightText.h"
#include "search/SearchEngines.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using platform::TEmbeddedWB;

namespace {
// Divider entry of the box list; it occurs three times and resolves to code 0 like an unknown
// name.
const QString kSeparator = QStringLiteral("***************");

// Reads one column of the address table; code must lie in 0..47, the table's size checked below.
QString prefix(int code) {
    return SearchEngineAddresses()[code].Prefix;
}
QString suffix(int code) {
    return SearchEngineAddresses()[code].Suffix;
}
} // namespace

// Box and name lists differ by one entry, so box index and engine code drift apart. "Download"
// sits at box[43] yet has code 44, and "Bits & Pieces" has code 43 but no box entry.
TEST(SearchEngineTable, BoxItemsNamesAndCodes) {
    const QStringList box = SearchEngineBoxItems();
    const QStringList names = SearchEngineNames();
    ASSERT_EQ(box.size(), 47);
    ASSERT_EQ(names.size(), 48);
    ASSERT_EQ(SearchEngineAddresses().size(), 48);
    EXPECT_EQ(box.count(kSeparator), 3);
    EXPECT_EQ(box.indexOf(kSeparator), 20);
    EXPECT_EQ(names[27], "*");
    EXPECT_EQ(box[43], "Download");
    EXPECT_EQ(names[43], "Bits & Pieces");
    EXPECT_FALSE(box.contains("Bits & Pieces"));
    struct Row {
        const char* name;
        int code;
    };
    const Row rows[] = {
        {"Google", 0}, {"Yahoo", 1},           {"yahoo", 1},
        {"YAHOO", 1},  {"Download", 44},       {"Bits & Pieces", 43},
        {"Shop", 47},  {"Current Page", 21},   {"***************", 0},
        {"*", 0},      {"Nothing like it", 0}, {"", 0},
        {"Ýahoo", 0}, // only ASCII letters fold
    };
    // Lookup folds ASCII case only, and separators, "*", empty and unknown names all fall back to
    // code 0.
    for (const Row& r : rows)
        EXPECT_EQ(GetSearchEngineCode(QString::fromUtf8(r.name)), r.code) << r.name;
    EXPECT_EQ(FindNameIndex("bing", names), 2);
    // Gives 20 although names[27] is also "*", so an earlier entry matches first.
    EXPECT_EQ(FindNameIndex("*", names), 20);
    EXPECT_EQ(FindNameIndex("none", names), -1);
}

TEST(SearchEngineTable, PercentEncodeKeepsOnlyUnreservedCharacters) {
    // Only A-Z, a-z, 0-9 and "-._~" pass. Every other byte, including NUL and each UTF-8 byte,
    // becomes %XX in uppercase hex.
    EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(PercentEncode("a b&c=d/e?f#g%h+i"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi");
    EXPECT_EQ(PercentEncode(QStringLiteral("é€").toUtf8()), "%C3%A9%E2%82%AC");
    EXPECT_EQ(PercentEncode(QByteArray("\x00\xff", 2)), "%00%FF");
}

TEST(SearchEngineTable, AddressesByEngine) {
    struct Row {
        const char* engine;
        const char* query;
        QString address;
    };
    // Engine codes are table positions, used to fetch the prefix and suffix that each expected
    // address is built from.
    const int yahoo = 1, answers = 9, slang = 25, bing = 2, ebay = 40, google = 0;
    // Engines differ in how they join words: Yahoo encodes a blank as %20, Answers uses hyphens,
    // Slang Decoder uses "+". A literal "+" is encoded first so it stays distinct. Code-0 names
    // yield the prefix alone whatever the query, and "Current Page" yields a null string.
    const Row rows[] = {
        {"Yahoo", "a b", prefix(yahoo) + "a%20b"},
        {"ANSWERS", "a b", prefix(answers) + "a-b"},
        {"Slang Decoder", "a b", prefix(slang) + "a+b"},
        {"Slang Decoder", "a+b", prefix(slang) + "a%2Bb"}, // a typed "+" is not a blank
        {"Yahoo", "é", prefix(yahoo) + "%C3%A9"},
        {"Bing", "", prefix(bing) + suffix(bing)}, // an empty query keeps the suffix
        {"eBay", "x", prefix(ebay) + "x" + suffix(ebay)},
        {"***************", "a b", prefix(google)},
        {"Nothing like it", "a b", prefix(google)},
        {"Google", "anything", prefix(google)},
        {"Current Page", "a b", QString()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BuildSearchAddress(GetSearchEngineCode(r.engine), QString::fromUtf8(r.query)),
                  r.address)
            << r.engine << " / " << r.query;
    EXPECT_EQ(JoinSearchUrl("q", "p"), "pq");
    EXPECT_EQ(SpacesToHyphens("a b  c"), "a-b--c");
    EXPECT_EQ(SpacesToPlus("a b  c"), "a+b++c");
    // Every address is a plain web address of its engine.
    for (int code = 0; code < 48; ++code) {
        if (!prefix(code).isEmpty()) {
            EXPECT_TRUE(prefix(code).startsWith("http://")) << code;
        }
    }
    EXPECT_TRUE(suffix(ebay).startsWith("&sacat=-1%26catref%3DC6&sargn=-1%26saslc%3D2"));
}

class SearchTest : public ShellTest {
protected:
    // Sets the engine by its text rather than its index, so a name missing from the box, such as
    // "Bits & Pieces", can still be chosen.
    void search(const QString& engine, const QString& text) {
        Window->SearchEngine->setEditText(engine);
        Window->edSearch->setText(text);
        Window->btnSearch->click();
    }
    LocalHttpServer Server;
};

TEST_F(SearchTest, EveryEngineOpensExactlyTheBuiltAddress) {
    OpenWindow();
    EXPECT_EQ(Window->SearchEngine->count(), 47);
    EXPECT_EQ(Window->SearchEngine->currentText(), "Google"); // chosen when first shown
    NavigationCapture capture(Window->CurrentWebBrowser());
    const QString query = QStringLiteral("a b&c:d/é");
    int expected = 0;
    QStringList names = SearchEngineBoxItems();
    names.append("Bits & Pieces");
    // "Current Page" highlights instead of navigating, so it would add no capture and stall the
    // count.
    for (const QString& name : names) {
        if (name == "Current Page")
            continue;
        search(name, query);
        // Each search must add exactly one navigation, so the running count pins which URL is
        // last.
        ASSERT_TRUE(capture.WaitForCount(++expected)) << name.toStdString();
        const QString built = BuildSearchAddress(GetSearchEngineCode(name), query);
        EXPECT_EQ(capture.Urls.last(), built) << name.toStdString();
        EXPECT_EQ(Window->IEAddress->currentText(), built);
    }
}

TEST_F(SearchTest, EnterSearchesWithoutAddingACharacterAndChoosingAnEngineRepeats) {
    OpenWindow();
    NavigationCapture capture(Window->CurrentWebBrowser());
    Window->SearchEngine->setCurrentIndex(1); // Yahoo
    Window->edSearch->setText("a b");
    QTest::keyClick(Window->edSearch, Qt::Key_Return);
    ASSERT_TRUE(capture.WaitForCount(1));
    EXPECT_EQ(capture.Urls[0], prefix(1) + "a%20b");
    EXPECT_EQ(Window->edSearch->text(), "a b");

    // Choosing an engine searches again at once; with no text it does nothing.
    Window->SearchEngine->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, which Qt sends only on user choice, so the
    // signal is raised by hand.
    emit Window->SearchEngine->activated(2);
    ASSERT_TRUE(capture.WaitForCount(2));
    EXPECT_EQ(capture.Urls[1], prefix(2) + "a%20b" + suffix(2));
    Window->edSearch->clear();
    Window->SearchEngine->setCurrentIndex(4);
    // With the box empty, this choice must navigate nothing, so the third capture is the "z"
    // search.
    emit Window->SearchEngine->activated(4);
    Window->edSearch->setText("z");
    QTest::keyClick(Window->edSearch, Qt::Key_Enter);
    ASSERT_TRUE(capture.WaitForCount(3));
    EXPECT_EQ(capture.Urls[2], prefix(4) + "z"); // the empty choice added nothing before it
}

TEST_F(SearchTest, CurrentPageMarksEveryOccurrenceAndLeavesTheAddress) {
    Server.Handler = [](const QString&) {
        return LocalHttpServer::Reply{
            LocalHttpServer::Page("Marks", "<p>Foo foo <b>FOO</b> food</p><p>fo<i>o</i>!</p>"
                                           "<script>var foo = 1;</script>")};
    };
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(wb, Server.Url("/marks"), "Marks"));
    search("Current Page", "foo");
    const QString count = "document.querySelectorAll('span[style=\"background-color: yellow; "
                          "font-weight: bolder;\"]').length";
    // Four in the first paragraph, one across the two elements of the second.
    EXPECT_TRUE(WaitFor([&] { return Evaluate(wb, count).toInt() == 6; }))
        << Evaluate(wb, count).toInt();
    // Unchanged innerText proves the spans only wrap existing text and add or drop no characters.
    EXPECT_EQ(Evaluate(wb, "document.body.innerText").toString(), "Foo foo FOO food\n\nfoo!");
    EXPECT_EQ(Window->IEAddress->currentText(), Server.Url("/marks"));
    EXPECT_EQ(wb->LocationURL(), Server.Url("/marks"));
    // A single request shows the highlight stayed in the loaded page.
    EXPECT_EQ(Server.Requests.count("/marks"), 1); // no navigation followed
}

TEST_F(SearchTest, MarkedTextIsDataNeverScript) {
    Server.Handler = [](const QString&) {
        return LocalHttpServer::Reply{
            LocalHttpServer::Page("Quotes", "<p>He said \"hi\" '&lt;/script&gt;' and left</p>")};
    };
    OpenWindow();
    TEmbeddedWB* wb = Window->CurrentWebBrowser();
    ASSERT_TRUE(LoadAndWaitTitle(wb, Server.Url("/q"), "Quotes"));
    const QString before = Evaluate(wb, "document.body.innerText").toString();
    struct Row {
        QString text;
        int marks;
    };
    const Row rows[] = {
        {"\"hi\" '</script>'", 1},
        {"')+(window.hacked=1)+('", 0},
        {"\")+(window.hacked=1)+(\"", 0},
        {"\\\"+(window.hacked=1)//", 0},
        {"</script><script>window.hacked=1</script>", 0},
    };
    for (const Row& r : rows) {
        // Starts at -1 so the wait can tell when the callback has delivered a count, zero
        // included.
        int marks = -1;
        HighlightText(wb, r.text, [&](int n) { marks = n; });
        ASSERT_TRUE(WaitFor([&] { return marks >= 0; })) << r.text.toStdString();
        EXPECT_EQ(marks, r.marks) << r.text.toStdString();
    }
    EXPECT_EQ(Evaluate(wb, "typeof window.hacked").toString(), "undefined");
    EXPECT_EQ(Evaluate(wb, "document.body.innerText").toString(), before);
    // No script element may remain or be added by the highlighting.
    EXPECT_EQ(Evaluate(wb, "document.scripts.length").toInt(), 0);
}
