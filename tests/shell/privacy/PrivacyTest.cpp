#include "../BrowserHelpers.h"
#include "../ShellFixture.h"
#include "HistoryStore.h"
#include "LocalHttpServer.h"
#include "TypedUrls.h"

#include <QAction>
#include <QComboBox>
#include <QTest>

using platform::TEmbeddedWB;

namespace {
class PrivacyTest : public ShellTest {};

// The drop-down opens as a person opens it: a click on the box's arrow.
void OpenDropDown(QComboBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    box->hidePopup();
}

TEST_F(PrivacyTest, DropDownListsTheTypedAddressesAndTypedUrlsEmptiesIt) {
    OpenWindow();
    platform::TypedUrls::Clear();
    platform::TypedUrls::Add("http://first.example/");
    platform::TypedUrls::Add("http://second.example/a,b=c");
    Window->IEAddress->setEditText("typed so far");
    OpenDropDown(Window->IEAddress);
    ASSERT_EQ(Window->IEAddress->count(), 2);
    EXPECT_EQ(Window->IEAddress->itemText(0), "http://second.example/a,b=c");
    EXPECT_EQ(Window->IEAddress->currentText(), "typed so far");

    Env.Shown.clear();
    Window->MenuItem("Cookie1")->trigger();
    EXPECT_EQ(Window->IEAddress->count(), 0);
    EXPECT_TRUE(platform::TypedUrls::List().isEmpty());
    OpenDropDown(Window->IEAddress);
    EXPECT_EQ(Window->IEAddress->count(), 0);
    // Again with no list at all: nothing changes and nothing is said.
    Window->MenuItem("Cookie1")->trigger();
    EXPECT_TRUE(Env.Shown.isEmpty());
}

TEST_F(PrivacyTest, ClearAllWithAHostedTabActiveEmptiesCacheHistoryAndTypedAddresses) {
    LocalHttpServer server;
    server.Handler = [](const QString& path) {
        LocalHttpServer::Reply r{LocalHttpServer::Page("Cached " + path.section(u'/', -1))};
        r.CacheControl = "max-age=3600";
        return r;
    };
    OpenWindow();
    TEmbeddedWB* b = Window->CurrentWebBrowser();
    ASSERT_NE(b, nullptr);
    auto visitA = [&] {
        return LoadAndWaitTitle(b, server.Url("/b"), "Cached b") &&
               LoadAndWaitTitle(b, server.Url("/a"), "Cached a");
    };
    ASSERT_TRUE(visitA());
    ASSERT_TRUE(visitA());
    ASSERT_EQ(server.Requests.count("/a"), 1) << "the second visit comes from the cache";
    platform::TypedUrls::Add("http://typed.example/");
    ASSERT_GT(platform::HistoryStore::Default().Count(), 0);

    Window->ShowAllLinksinthispage1Click(); // a hosted window's tab becomes the active one
    ASSERT_EQ(Window->CurrentWebBrowser(), nullptr);
    Env.Shown.clear();
    Window->MenuItem("ClearAll1")->trigger();

    EXPECT_EQ(platform::HistoryStore::Default().Count(), 0);
    EXPECT_TRUE(platform::TypedUrls::List().isEmpty());
    EXPECT_TRUE(Env.Shown.isEmpty());
    // The cache is emptied in the background, and a load under way then may be dropped: the
    // page is asked for again until the server sees it (it never would from a kept cache).
    bool refetched = false;
    for (int i = 0; i < 20 && !refetched; ++i) {
        // "/a" only ever after "/b" has loaded: the same address again would be a reload.
        b->Navigate(server.Url("/b"));
        if (!WaitFor([&] { return b->title() == "Cached b" && !b->Busy(); }, 3000))
            continue;
        b->Navigate(server.Url("/a"));
        WaitFor([&] { return b->title() == "Cached a" && !b->Busy(); }, 3000);
        refetched = server.Requests.count("/a") >= 2;
    }
    EXPECT_TRUE(refetched);
}
} // namespace
