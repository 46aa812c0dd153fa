/*
 * Tests two browser stores. TypedUrls keeps typed addresses as numbered values under a registry
 * key; the tests check that it puts the newest first, drops blanks and repeats, caps the list and
 * renumbers after a removal. HistoryStore keeps a SQLite history; the tests check that repeated
 * visits merge, dates and titles follow the stated rules, expired entries go, data survives a
 * reopen, and file permissions are restricted. They also check that the store refuses quietly when
 * it cannot open. The registry and the default history store are global, so tests clear them
 * first.
 */
#include "HistoryStore.h"
#include "TypedUrls.h"
#include "core/Registry.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::HistoryStore;
using platform::Registry;
using platform::TypedUrls;

TEST(TypedUrls, NewestFirstWithoutDuplicatesAndCapped) {
    TypedUrls::Clear();
    TypedUrls::Add("http://a.test/");
    TypedUrls::Add("http://b.test/");
    // A blank entry is ignored, and adding a.test again moves it to the front instead of listing
    // it twice.
    TypedUrls::Add("  ");
    TypedUrls::Add("http://a.test/");
    EXPECT_EQ(TypedUrls::List(), QStringList({"http://a.test/", "http://b.test/"}));
    // Stored as the browser kept them: url1, url2 under its key.
    EXPECT_EQ(Registry::ReadString(TypedUrls::Key(), "url1"), "http://a.test/");
    // A lower-case key path and an upper-case value name still find the value, so lookups ignore
    // case.
    EXPECT_EQ(Registry::ReadString("software\\microsoft\\internet explorer\\typedurls", "URL2"),
              "http://b.test/");

    // Thirty more adds make n29 the newest; the list holds MaxCount entries and ends at n5, so n29
    // down to n5 is 25 entries, and url26 no longer exists.
    for (int i = 0; i < 30; ++i)
        TypedUrls::Add(QStringLiteral("http://n%1.test/").arg(i));
    const QStringList list = TypedUrls::List();
    ASSERT_EQ(list.size(), TypedUrls::MaxCount);
    EXPECT_EQ(list.first(), "http://n29.test/");
    EXPECT_EQ(list.last(), "http://n5.test/");
    EXPECT_FALSE(Registry::ValueExists(TypedUrls::Key(), "url26"));
}

TEST(TypedUrls, RemoveRenumbersAndClearDeletesTheKey) {
    TypedUrls::Clear();
    for (const char* u : {"http://c.test/", "http://b.test/", "http://a.test/"})
        TypedUrls::Add(u);
    // This subkey survives Remove and the renumbering.
    Registry::WriteString(TypedUrls::Key() + "\\Sub", "x", "kept");
    EXPECT_TRUE(TypedUrls::Remove("http://b.test/"));
    EXPECT_FALSE(TypedUrls::Remove("http://none.test/"));
    EXPECT_EQ(TypedUrls::List(), QStringList({"http://a.test/", "http://c.test/"}));
    // Removing the middle entry renumbers the rest to url1 and url2 with no hole.
    EXPECT_EQ(Registry::ValueNames(TypedUrls::Key()), QStringList({"url1", "url2"}));
    EXPECT_EQ(Registry::ReadString(TypedUrls::Key() + "\\Sub", "x"), "kept");

    // A gap ends the list, as the numbers are read one after the other.
    Registry::WriteString(TypedUrls::Key(), "url4", "http://after-gap.test/");
    // url3 is missing, so reading stops before url4.
    EXPECT_EQ(TypedUrls::List().size(), 2);

    TypedUrls::Clear();
    EXPECT_FALSE(Registry::KeyExists(TypedUrls::Key()));
    EXPECT_TRUE(TypedUrls::List().isEmpty());
    TypedUrls::Clear(); // a missing key changes nothing
}

// Each test gets its own temporary folder, and T0 gives fixed dates that can be compared exactly.
class HistoryStoreTest : public ::testing::Test {
protected:
    QString File() const { return Dir.filePath("History.sqlite"); }
    QTemporaryDir Dir;
    const QDateTime T0 = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
};

TEST_F(HistoryStoreTest, VisitsTitlesAndDates) {
    HistoryStore store(File());
    ASSERT_TRUE(store.IsOpen());
    QSignalSpy changed(&store, &HistoryStore::Changed);
    EXPECT_TRUE(store.AddVisit("http://a.test/", "A page", T0));
    EXPECT_TRUE(store.AddVisit("http://b.test/", "", T0.addSecs(60)));
    // An empty title on a repeat visit keeps the stored title, while the count and the visit,
    // update and expiry dates all move to the new time.
    EXPECT_TRUE(store.AddVisit("http://a.test/", "", T0.addSecs(120))); // title kept
    EXPECT_EQ(changed.count(), 3);

    auto a = store.Find("http://a.test/");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->Title, "A page");
    EXPECT_EQ(a->LastVisited, T0.addSecs(120));
    EXPECT_EQ(a->LastUpdated, T0.addSecs(120));
    // Expiry is the last visit plus DaysToKeep days.
    EXPECT_EQ(a->Expires, T0.addSecs(120).addDays(HistoryStore::DaysToKeep));
    EXPECT_EQ(a->VisitCount, 2);

    // SetTitle moves LastUpdated but not LastVisited; for an unknown address it returns false.
    EXPECT_TRUE(store.SetTitle("http://b.test/", "B page", T0.addSecs(90)));
    EXPECT_FALSE(store.SetTitle("http://unknown.test/", "X"));
    auto b = store.Find("http://b.test/");
    EXPECT_EQ(b->Title, "B page");
    EXPECT_EQ(b->LastVisited, T0.addSecs(60));
    EXPECT_EQ(b->LastUpdated, T0.addSecs(90));
    EXPECT_FALSE(store.Find("http://unknown.test/").has_value());

    const auto entries = store.Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Url, "http://a.test/"); // the most recent visit first
    EXPECT_EQ(store.RecentUrls(1), QStringList({"http://a.test/"}));
}

TEST_F(HistoryStoreTest, DeleteClearExpireAndReopen) {
    {
        HistoryStore store(File());
        store.AddVisit("http://old.test/", "Old", T0.addDays(-30));
        store.AddVisit("http://new.test/", "New", T0);
        store.AddVisit("http://gone.test/", "Gone", T0);
        EXPECT_TRUE(store.Delete("http://gone.test/"));
        EXPECT_FALSE(store.Delete("http://gone.test/"));
        // With T0 as the present, only old.test, visited 30 days before, counts as expired.
        EXPECT_EQ(store.RemoveExpired(T0), 1);
    }
    HistoryStore again(File());
    EXPECT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Find("http://new.test/")->Title, "New");
    EXPECT_TRUE(again.Clear());
    EXPECT_EQ(again.Count(), 0);
}

// Made private, and a store an earlier version left open to everyone is closed.
TEST_F(HistoryStoreTest, OnlyTheUserMayReadTheStore) {
    // Runs once with a new folder, and once with a folder and files first given wider permissions
    // than the owner's before the store under test opens them.
    for (const bool existed : {false, true}) {
        const QString folder = Dir.filePath(existed ? "old" : "new");
        const QString file = folder + "/History.sqlite";
        if (existed) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
            ASSERT_TRUE(HistoryStore(file).AddVisit("http://a.test/", "A"));
            for (const QString& f : {file, file + "-wal", file + "-shm"})
                if (QFile::exists(f))
                    QFile::setPermissions(f, QFileDevice::Permissions(0x6644));
        }
        HistoryStore store(file);
        ASSERT_TRUE(store.AddVisit("http://b.test/", "B"));
        // Both runs must end with the folder at 0700 and the database and its -wal and -shm files
        // at 0600; masking st_mode with 0777 leaves out the file type and special bits.
        const std::pair<QString, unsigned> modes[] = {
            {folder, 0700}, {file, 0600}, {file + "-wal", 0600}, {file + "-shm", 0600}};
        for (const auto& [path, mode] : modes) {
            struct stat st {};
            ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
            EXPECT_EQ(st.st_mode & 0777, mode) << path.toStdString() << " existed " << existed;
        }
    }
}

TEST_F(HistoryStoreTest, AStoreThatCannotOpenRefusesQuietly) {
    // A directory at the file's path makes opening fail; every later call then returns false or
    // empty instead of failing loudly.
    QDir().mkpath(File()); // a folder where the file should be
    HistoryStore store(File());
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.AddVisit("http://a.test/", "A"));
    EXPECT_TRUE(store.Entries().isEmpty());
    EXPECT_EQ(store.Count(), 0);
}

TEST_F(HistoryStoreTest, DefaultStoreLivesInTheUsersDataFolder) {
    // The expected default file is History.sqlite in a Norvalith folder under XDG_DATA_HOME.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(HistoryStore::DefaultFileName(), data + "/Norvalith/History.sqlite");
    EXPECT_TRUE(HistoryStore::Default().IsOpen());
}
