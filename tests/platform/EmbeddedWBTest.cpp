/*
 * Tests the embedded browser control against a local HTTP server: travel-log navigation, history
 * recording from loads and title changes, new-window requests, address parsing, script-error
 * reporting, and the page shown when offline mode blocks a load. The helpers loadAndWait and
 * evaluate turn the control's asynchronous loads and script calls into blocking steps, spinning
 * WaitFor until a callback sets a flag.
 */
#include "EmbeddedWB.h"
#include "HistoryStore.h"
#include "LocalHttpServer.h"
#include "OfflineMode.h"
#include "TestEnv.h"

#include <QTest>

#include <gtest/gtest.h>
#include <memory>

using platform::HistoryStore;
using platform::TEmbeddedWB;

namespace {
// The connection is made before Navigate so a quick loadFinished is not missed, and dropped
// afterwards because the lambda refers to the local flag. A failed load also counts as finished.
bool loadAndWait(TEmbeddedWB& wb, const QString& url) {
    bool done = false;
    auto c = QObject::connect(&wb, &QWebEngineView::loadFinished, [&](bool) { done = true; });
    wb.Navigate(url);
    const bool ok = WaitFor([&] { return done; });
    QObject::disconnect(c);
    return ok;
}

// An invalid QVariant comes back when no result arrived within WaitFor's wait.
QVariant evaluate(TEmbeddedWB& wb, const QString& script) {
    QVariant result;
    bool done = false;
    wb.RunScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    WaitFor([&] { return done; });
    return result;
}
} // namespace

TEST(EmbeddedWB, TravelLogListsNearestFirstAndTravels) {
    LocalHttpServer server;
    TEmbeddedWB wb;
    wb.show();
    // Four loads give a back list of three, nearest first: Page 3, Page 2, Page 1.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(loadAndWait(wb, server.Url(QStringLiteral("/page/%1").arg(i))));
    auto back = wb.TravelLogBack();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].Title, "Page 3");
    EXPECT_EQ(back[2].Url, server.Url("/page/1"));
    EXPECT_TRUE(wb.TravelLogForward().isEmpty());
    // Offsets count from the current entry: -4 goes past the first page and 1 has nothing ahead,
    // so both are refused.
    EXPECT_FALSE(wb.TravelTo(-4));
    EXPECT_FALSE(wb.TravelTo(1));

    // Two steps back lands on Page 2, with Page 3 and then Page 4 ahead.
    ASSERT_TRUE(wb.TravelTo(-2));
    ASSERT_TRUE(WaitFor([&] { return wb.title() == "Page 2"; }));
    EXPECT_TRUE(wb.CanGoBack());
    EXPECT_TRUE(wb.CanGoForward());
    auto forward = wb.TravelLogForward();
    ASSERT_EQ(forward.size(), 2);
    EXPECT_EQ(forward[0].Title, "Page 3");
    EXPECT_EQ(forward[1].Title, "Page 4");
}

TEST(EmbeddedWB, CompletedVisitsAndTitlesFeedTheHistoryStore) {
    // The default store is shared between tests, so it is emptied here to make the final count
    // exact.
    HistoryStore::Default().Clear();
    LocalHttpServer server;
    TEmbeddedWB wb;
    ASSERT_TRUE(loadAndWait(wb, server.Url("/page/a")));
    auto entry = HistoryStore::Default().Find(server.Url("/page/a"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Title, "Page a");

    // A title changed by script later updates the stored entry; the trailing 1 gives the script a
    // plain result.
    evaluate(wb, "document.title = 'Renamed'; 1");
    EXPECT_TRUE(WaitFor([&] {
        auto e = HistoryStore::Default().Find(server.Url("/page/a"));
        return e && e->Title == "Renamed";
    }));

    // A control that keeps out of the history, and a failed load, add nothing.
    TEmbeddedWB quiet;
    quiet.AddToHistory = false;
    ASSERT_TRUE(loadAndWait(quiet, server.Url("/page/quiet")));
    // Port 1 on localhost refuses the connection, so this load fails; neither this load nor the
    // quiet control's load may add an entry, which leaves one.
    ASSERT_TRUE(loadAndWait(wb, "http://127.0.0.1:1/refused"));
    EXPECT_EQ(HistoryStore::Default().Count(), 1);
}

TEST(EmbeddedWB, NewWindowRequestCarriesItsAddressAndOpensInTheGivenWindow) {
    LocalHttpServer server;
    TEmbeddedWB opener;
    opener.show();
    ASSERT_TRUE(loadAndWait(opener, server.Url("/page/opener")));
    auto target = std::make_unique<TEmbeddedWB>();
    struct Row {
        bool giveWindow, cancel, opens;
    };
    // Three cases: no window given; a window given but the request cancelled; a window given and
    // not cancelled. Only the last loads the popup into target.
    for (Row r : {Row{false, false, false}, Row{true, true, false}, Row{true, false, true}}) {
        QString asked;
        int requests = 0;
        opener.OnNewWindow2 = [&](TEmbeddedWB*, TEmbeddedWB*& window, bool& cancel,
                                  const QString& url) {
            ++requests;
            asked = url;
            window = r.giveWindow ? target.get() : nullptr;
            cancel = r.cancel;
        };
        // The %26 in the query must arrive unchanged, so the requested address is compared
        // exactly.
        evaluate(opener, "window.open('/page/popup?x=%26y'); 1");
        ASSERT_TRUE(WaitFor([&] { return requests == 1; }));
        EXPECT_EQ(asked, server.Url("/page/popup?x=%26y"));
        if (r.opens) {
            EXPECT_TRUE(WaitFor([&] { return target->title() == "Page popup"; }))
                << target->url().toString().toStdString() << " / " << target->title().toStdString();
            EXPECT_EQ(target->LocationURL(), server.Url("/page/popup?x=%26y"));
        } else {
            // In the cases that must not open, waiting 200 ms gives a wrong load time to show up.
            QTest::qWait(200);
            EXPECT_TRUE(target->url().isEmpty()) << r.giveWindow << r.cancel;
        }
    }
}

TEST(EmbeddedWB, TypedAddressesReadAsTheyAreMeant) {
    struct Row {
        const char* typed;
        const char* url;
    };
    const Row rows[] = {
        {"", "about:blank"},
        {"  http://a.test/x?q=%26%3A  ", "http://a.test/x?q=%26%3A"},
        {"example.org", "http://example.org"},
        {"127.0.0.1:8080/p", "http://127.0.0.1:8080/p"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TEmbeddedWB::AddressToUrl(r.typed).toString(QUrl::FullyEncoded), r.url)
            << r.typed;
}

TEST(EmbeddedWB, ScriptErrorsAreReportedWithoutADialogAndScriptsRunOn) {
    LocalHttpServer server;
    // The first script throws; the second must still run and mark the body, which shows that
    // scripts go on after the handler chooses to continue.
    server.Handler = [](const QString&) {
        return LocalHttpServer::Reply{LocalHttpServer::Page(
            "Errors", "<script>undefinedFunction();</script>"
                      "<script>document.body.dataset.after = 'ran';</script>")};
    };
    TEmbeddedWB wb;
    QString message;
    wb.OnScriptError = [&](TEmbeddedWB*, int, int, int, const QString& m, const QString&,
                           platform::TScriptErrorAction& action) {
        message = m;
        action = platform::eaContinue;
    };
    ASSERT_TRUE(loadAndWait(wb, server.Url("/errors")));
    ASSERT_TRUE(WaitFor([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(message.contains("undefinedFunction")) << message.toStdString();
    EXPECT_EQ(evaluate(wb, "document.body.dataset.after").toString(), "ran");
}

// A page that offline mode keeps from loading says that the program is offline and how to go
// online, in place of the engine's bare error code; the address stays, so Refresh loads the
// page once the program is online.
TEST(EmbeddedWB, PageBlockedOfflineSaysOfflineAndHowToGoOnline) {
    HistoryStore::Default().Clear();
    LocalHttpServer server;
    TEmbeddedWB wb;
    wb.show();
    const QString address = server.Url("/page/1");
    ASSERT_TRUE(loadAndWait(wb, address)); // visited once, under its own title
    ASSERT_TRUE(loadAndWait(wb, server.Url("/page/2")));
    // Only requests made from here on are checked.
    server.Requests.clear(); // the site's icon may still be asked for: only pages count
    // Passing true puts the program offline for this navigation; false is set before the first
    // assertion, so a failing check cannot leave later tests offline.
    platform::SetConnectedState(true);
    wb.Navigate(address);
    QString text;
    // Polls the page text rather than waiting for loadFinished, because the offline notice is what
    // must appear.
    const bool shown = WaitFor([&] {
        text = evaluate(wb, "document.body ? document.body.innerText : ''").toString();
        return text.contains("offline", Qt::CaseInsensitive);
    });
    platform::SetConnectedState(false);
    ASSERT_TRUE(shown) << text.toStdString();
    EXPECT_TRUE(text.contains("Norvalith is working offline")) << text.toStdString();
    EXPECT_TRUE(text.contains("File > Offline Mode")) << text.toStdString();
    EXPECT_TRUE(text.contains(address)) << text.toStdString();
    EXPECT_FALSE(text.contains("ERR_BLOCKED_BY_CLIENT")) << text.toStdString();
    EXPECT_FALSE(text.contains("is blocked")) << text.toStdString();
    EXPECT_TRUE(WaitFor([&] { return wb.title() == "Working offline"; }));
    EXPECT_EQ(wb.url().toString(), address);
    // The blocked page never reached the server.
    EXPECT_FALSE(server.Requests.contains("/page/1"));
    // The history keeps the page's own title.
    const auto entry = HistoryStore::Default().Find(address);
    ASSERT_TRUE(entry.has_value());
    // The notice's title, Working offline, does not replace the stored title.
    EXPECT_EQ(entry->Title, "Page 1");

    // Reload uses the kept address and, with the program online again, fetches the real page.
    wb.reload();
    EXPECT_TRUE(WaitFor([&] { return wb.title() == "Page 1"; }));
    EXPECT_TRUE(server.Requests.contains("/page/1"));
}
