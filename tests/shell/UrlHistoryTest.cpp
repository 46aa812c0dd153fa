/*
 * Tests the URL history window, whose grid model is filled from a history store using a filter
 * text and a sort choice, along with its column layout, its row-by-row fetching and the double
 * click that opens a row's address in a new browser tab. The grid fixture gives each test its own
 * store file and builds the window directly over it, so the only rows are the visits the test
 * adds. Fill drives the window as a user would: it types the filter, picks a sort key, presses the
 * button and then reads back the address column. The tab test instead goes through the shell menu
 * and the default store.
 */
#include "urlhistory/UrlHistory.h"
#include "ShellFixture.h"
#include "hosting/HostedTab.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace {
// A fixed visit time that the tests shift by seconds or days, so the order of every entry is known
// in advance.
const QDateTime kMonday(QDate(2026, 12, 7), QTime(9, 30, 0));

// The window over a store of its own, filled by the test.
class UrlHistoryGridTest : public ::testing::Test {
protected:
    // Member order matters here. Env is built before Store, which needs its file path, and Store
    // is built before Form, which is handed its address.
    UrlHistoryGridTest() : Store(Env.File("History.sqlite")), Form(nullptr, nullptr, &Store) {}

    // Reads one column of each row the model has loaded so far as display text. Rows not yet
    // fetched are not included, and RowsAreReadAsTheGridScrolls depends on that.
    QStringList ColumnTexts(int column) const {
        QStringList texts;
        TUrlHistory* m = Form.UrlHistory1;
        for (int r = 0; r < m->rowCount(); ++r)
            texts.append(m->data(m->index(r, column), Qt::DisplayRole).toString());
        return texts;
    }
    // A sortIndex of -1 leaves the combo box as it is, so a fill without an index keeps the sort
    // the previous fill chose. The returned column 2 is the URL column.
    QStringList Fill(const QString& filter, int sortIndex = -1) {
        Form.Edit1->setText(filter);
        if (sortIndex >= 0)
            Form.ComboBox1->setCurrentIndex(sortIndex);
        // The refill is started through the button, as a user would start it, rather than by
        // calling the model.
        Form.URLbtn->click();
        return ColumnTexts(2);
    }

    TestEnv Env;
    platform::HistoryStore Store;
    TfrmURL Form;
};
} // namespace

// Pins the header texts exactly as they stand, including letter case, and the pixel widths of all
// five grid columns. It also checks that the combo box starts with no item selected while its
// shown text differs from its first item.
TEST_F(UrlHistoryGridTest, HeaderWidthsAndTheComboBoxAtStart) {
    TUrlHistory* m = Form.UrlHistory1;
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers.append(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(headers, (QStringList{"Last Visited", "TITLE", "URL", "Last Updated", "EXPIRES"}));
    const int widths[] = {90, 250, 450, 95, 90};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(Form.StringGrid1->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(Form.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(Form.ComboBox1->currentText(), "Last vistited");
    EXPECT_EQ(Form.ComboBox1->itemText(0), "Last visted");
}

// A row matches only when the filter occurs in both the address and the title, compared case
// sensitively. For example, "News" is in one's "/News" and in "News of the day", and "e" is in
// every address and title. Unfiltered, the order is latest visit first (three at +120 s, then two
// at +60 s), with one placed before four although they share a visit time.
TEST_F(UrlHistoryGridTest, TheFilterMustOccurInTheAddressAndTheTitleLetterCaseCounting) {
    ASSERT_TRUE(Store.AddVisit("http://one.example/News", "News of the day", kMonday));
    ASSERT_TRUE(Store.AddVisit("http://two.example/news", "Weather", kMonday.addSecs(60)));
    ASSERT_TRUE(Store.AddVisit("http://three.example/", "More News", kMonday.addSecs(120)));
    ASSERT_TRUE(Store.AddVisit("http://four.example/news", "news and weather", kMonday));
    const struct {
        const char* filter;
        QStringList urls;
    } cases[] = {
        {"",
         {"http://three.example/", "http://two.example/news", "http://one.example/News",
          "http://four.example/news"}},
        {"News", {"http://one.example/News"}},  // three has it in its title only
        {"news", {"http://four.example/news"}}, // two has it in its address only
        {"Weather", {}},                        // in a title only
        {"example", {}},                        // in addresses only
        {"e",
         {"http://three.example/", "http://two.example/news", "http://one.example/News",
          "http://four.example/news"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fill(c.filter), c.urls) << c.filter;
}

// Every key lists from the largest value down. Key 0 gives c (-1 day), a (-2), b (-3), then d
// without a date. Key 1 compares code units, so lower case sorts above capitals: "beta" > "alpha"
// > "Zulu" > "". Key 2 puts d first because its address is the highest.
TEST_F(UrlHistoryGridTest, EachSortKeyShowsTheListFromItsEnd) {
    // Distinct orders per key, and an entry without dates.
    ASSERT_TRUE(Store.AddVisit("http://b.example/", "alpha", kMonday.addDays(-3)));
    ASSERT_TRUE(Store.AddVisit("http://a.example/", "Zulu", kMonday.addDays(-2)));
    ASSERT_TRUE(Store.AddVisit("http://c.example/", "beta", kMonday.addDays(-1)));
    // Setting titles with later times moves the last-updated dates of b (+1 day) and a (+2 days)
    // past c's. This gives key 3 an order different from key 0.
    ASSERT_TRUE(Store.SetTitle("http://b.example/", "alpha", kMonday.addDays(1)));
    ASSERT_TRUE(Store.SetTitle("http://a.example/", "Zulu", kMonday.addDays(2)));
    ASSERT_TRUE(Store.AddVisit("http://d.example/", "", QDateTime())); // no dates at all
    const QString a = "http://a.example/", b = "http://b.example/", c = "http://c.example/",
                  d = "http://d.example/";
    const struct {
        int index;
        QStringList urls;
    } cases[] = {
        {0, {c, a, b, d}}, // last visited, latest first, no date last
        {1, {c, b, a, d}}, // titles in descending code order: "beta", "alpha", "Zulu", ""
        {2, {d, c, b, a}}, // addresses descending
        {3, {a, b, c, d}}, // last updated, latest first
        {4, {c, a, b, d}}, // expires follows the visit
    };
    for (const auto& k : cases)
        EXPECT_EQ(Fill({}, k.index), k.urls) << k.index;
}

// A fill that matches nothing must also drop the current index, so the view holds no index into a
// row that is gone. After the store is cleared, an unfiltered fill is empty too.
TEST_F(UrlHistoryGridTest, AFillThatFindsNothingLeavesNoRowBehind) {
    ASSERT_TRUE(Store.AddVisit("http://one.example/", "One", kMonday));
    ASSERT_TRUE(Store.AddVisit("http://two.example/", "Two", kMonday));
    ASSERT_EQ(Fill({}).size(), 2);
    // Makes a cell in row 1 current before the empty fill, so that the later current-index check
    // has something to lose.
    Form.StringGrid1->setCurrentIndex(Form.UrlHistory1->index(1, 2));
    EXPECT_EQ(Fill("nothing matches this"), QStringList());
    EXPECT_FALSE(Form.StringGrid1->currentIndex().isValid());
    ASSERT_TRUE(Store.Clear());
    EXPECT_EQ(Fill({}), QStringList());
}

// Sorting by address in descending order puts "undated" before "midnight" before "dated" (u > m >
// d). The undated cell is empty, a midnight time shows as the short date alone, and other times
// use DateText.
TEST_F(UrlHistoryGridTest, DatesShowShortDateAndTimeAndNothingWhenMissing) {
    ASSERT_TRUE(Store.AddVisit("http://dated.example/", "Dated", kMonday));
    ASSERT_TRUE(Store.AddVisit("http://midnight.example/", "Midnight",
                               QDateTime(QDate(2026, 12, 1), QTime(0, 0))));
    ASSERT_TRUE(Store.AddVisit("http://undated.example/", "Undated", QDateTime()));
    Fill({}, 2); // by address: undated, midnight, dated
    const QLocale locale;
    EXPECT_EQ(ColumnTexts(0),
              (QStringList{"", locale.toString(QDate(2026, 12, 1), QLocale::ShortFormat),
                           TUrlHistory::DateText(kMonday)}));
    // The time part's format depends on the locale, so the check only requires the short date
    // followed by a space, and the fixed time's minutes "30" somewhere after it.
    EXPECT_TRUE(TUrlHistory::DateText(kMonday).startsWith(
        locale.toString(kMonday.date(), QLocale::ShortFormat) + " "));
    EXPECT_TRUE(TUrlHistory::DateText(kMonday).contains("30"));
    // Row 0 is the undated entry, so its last-updated and expires cells are empty as well.
    EXPECT_EQ(ColumnTexts(3)[0], "");
    EXPECT_EQ(ColumnTexts(4)[0], "");
}

// Enumerate reports all 1000 stored entries while the model has loaded fewer. Repeated fetchMore
// until canFetchMore is false loads the rest. With no sort chosen, the newest visit, host0999,
// comes first.
TEST_F(UrlHistoryGridTest, RowsAreReadAsTheGridScrolls) {
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Store.AddVisit(QString("http://host%1.example/").arg(i, 4, 10, QChar('0')),
                                   "Page", kMonday.addSecs(i)));
    EXPECT_EQ(Form.UrlHistory1->Enumerate(), 1000);
    TUrlHistory* m = Form.UrlHistory1;
    EXPECT_LT(m->rowCount(), 1000);
    while (m->canFetchMore({}))
        m->fetchMore({});
    ASSERT_EQ(m->rowCount(), 1000);
    EXPECT_EQ(m->Entry(0).Url, "http://host0999.example/");
    EXPECT_EQ(m->Entry(999).Url, "http://host0000.example/");
}

class UrlHistoryTabTest : public ShellTest {};

// Opens the history tab from the View menu, waits until the two visits are loaded, and
// double-clicks the earlier visit's row. That must open a new tab on its address and load the
// page.
TEST_F(UrlHistoryTabTest, ADoubleClickOpensTheCurrentRowsAddressInANewTab) {
    OpenWindow();
    platform::HistoryStore& store = platform::HistoryStore::Default();
    // The default store is shared with the whole shell, so it is cleared to make these two visits
    // the only rows.
    ASSERT_TRUE(store.Clear());
    ASSERT_TRUE(WriteFile(Env.File("first.html"), "<title>First</title>first"));
    ASSERT_TRUE(WriteFile(Env.File("second.html"), "<title>Second</title>second"));
    const QUrl first = QUrl::fromLocalFile(Env.File("first.html"));
    const QUrl second = QUrl::fromLocalFile(Env.File("second.html"));
    ASSERT_TRUE(store.AddVisit(first.toString(), "First", kMonday));
    ASSERT_TRUE(store.AddVisit(second.toString(), "Second", kMonday.addSecs(5)));

    Window->MenuItem("ViewURLHistory1")->trigger();
    TAdvTabSheet* tab = Tabs()->ActivePage();
    ASSERT_EQ(tab->Tag, TagUrlHistory);
    EXPECT_EQ(tab->Caption(), "URLs History");
    auto* form = HostedWindow<TfrmURL>(tab);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitFor([&] { return form->UrlHistory1->rowCount() == 2; }));
    // While the history tab is active there is no current browser tab.
    EXPECT_EQ(Window->CurrentWebBrowser(), nullptr);

    // The second row is the earlier visit; the click lands on its title cell.
    QTableView* grid = form->StringGrid1;
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    const int tabs = Tabs()->PageCount();
    // The single click first makes row 1 the current row, and the double click then opens that
    // row's address.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(Tabs()->PageCount(), tabs + 1);
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    // The address box is compared with the fully encoded form, so any characters in the temporary
    // path that need escaping must appear escaped there.
    EXPECT_EQ(Window->IEAddress->currentText(), first.toString(QUrl::FullyEncoded));
    EXPECT_TRUE(WaitFor([&] { return b->title() == "First"; })) << b->title().toStdString();
}
