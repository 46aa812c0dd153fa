/*
 * Checks zone lookup, zone icons, lock levels and file download. Each zone address goes through
 * QueryUrlZone, and the IconPath it fills goes to LoadZoneIcon, so a wrong zone shows up in both
 * the name and the icon. SecureLockLevelOf is checked from the scheme and the accepted flag alone.
 * URLDownloadToFile is run against a local server, once normally and once after
 * SetConnectedState(true).
 */
#include "Zones.h"
#include "LocalHttpServer.h"
#include "OfflineMode.h"
#include "TestEnv.h"
#include "UrlDownload.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Zones, ZoneOfAnAddress) {
    struct Row {
        const char* address;
        const char* name; // empty: no zone
    };
    const Row rows[] = {
        {"file:///home/user/page.html", "My Computer"},
        {"http://intranet/start", "Local intranet"},
        {"http://localhost:8080/", "Local intranet"},
        {"http://127.0.0.1:8080/", "Local intranet"},
        {"http://192.168.1.20/", "Local intranet"},
        {"http://10.1.2.3/", "Local intranet"},
        {"https://172.20.0.1/", "Local intranet"},
        {"http://172.32.0.1/", "Internet"},
        {"https://www.example.com/path", "Internet"},
        {"http://8.8.8.8/", "Internet"},
        {"about:blank", ""},
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        TZoneAttributes a;
        QueryUrlZone(QString::fromLatin1(r.address), a);
        EXPECT_EQ(a.DisplayName, QString::fromLatin1(r.name));
        // Every zone has an icon; no zone, none.
        EXPECT_EQ(LoadZoneIcon(a.IconPath).isNull(), !*r.name);
    }
}

// An icon path is a known module, a '#', then a decimal resource number; "0009" reads as 9.
TEST(Zones, IconPathNamesModuleAndResource) {
    EXPECT_FALSE(LoadZoneIcon(QStringLiteral("qstyle#0009")).isNull()) << "leading zeros";
    EXPECT_TRUE(LoadZoneIcon(QStringLiteral("qstyle9")).isNull()) << "no #";
    EXPECT_TRUE(LoadZoneIcon(QStringLiteral("other.dll#9")).isNull()) << "unknown module";
    EXPECT_TRUE(LoadZoneIcon(QStringLiteral("qstyle#x")).isNull());
}

TEST(Zones, LockLevelFromSchemeAndCertificate) {
    struct Row {
        const char* address;
        bool accepted;
        int level;
    };
    // An accepted certificate drops https to the unsecure level, and the scheme matches in any
    // case.
    const Row rows[] = {
        {"https://bank.example/", false, SecureLock128Bit},
        {"https://bank.example/", true, SecureLockUnsecure},
        {"HTTPS://bank.example/", false, SecureLock128Bit},
        {"http://bank.example/", false, SecureLockUnsecure},
        {"file:///tmp/a.html", false, SecureLockUnsecure},
        {"about:blank", false, SecureLockUnsecure},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SecureLockLevelOf(QUrl(QString::fromLatin1(r.address)), r.accepted), r.level)
            << r.address << " accepted " << r.accepted;
}

TEST(UrlDownload, SavesAWholeAnswerOnlyAndNothingOffline) {
    TestEnv env;
    LocalHttpServer server;
    server.Handler = [](const QString& path) {
        LocalHttpServer::Reply r;
        r.Body = "icon bytes";
        if (path != QLatin1String("/favicon.ico"))
            r.Status = 404;
        return r;
    };
    const QString dest = env.File("out.ico");
    EXPECT_TRUE(URLDownloadToFile(QUrl(server.Url("/favicon.ico")), dest));
    EXPECT_EQ(ReadFile(dest), "icon bytes");
    // A 404 answer returns false and must leave no file at its destination.
    EXPECT_FALSE(URLDownloadToFile(QUrl(server.Url("/missing.ico")), env.File("missing.ico")));
    EXPECT_FALSE(QFile::exists(env.File("missing.ico")));
    SetConnectedState(true);
    // The request count is taken so the next call can be shown to reach the server with nothing.
    const int asked = int(server.Requests.size());
    EXPECT_FALSE(URLDownloadToFile(QUrl(server.Url("/favicon.ico")), env.File("off.ico")));
    // Restored here so later tests run with the state they expect.
    SetConnectedState(false);
    EXPECT_EQ(server.Requests.size(), asked);
}
