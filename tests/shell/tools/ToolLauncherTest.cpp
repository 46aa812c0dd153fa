/*
 * Tests the tool launcher in two ways. The uptime text and the admin rule are checked as plain
 * functions against tables. Through the main window's menu items, the tests check which program
 * each tool starts, with which arguments, and which message it shows when nothing on PATH can
 * start it. PathOfOwn limits PATH to a temporary folder for its lifetime and fills it with scripts
 * that record their arguments. A test learns what was started from the ".args" files, and what was
 * refused from Env.Shown.
 */
#include "../ShellFixture.h"

#include "Shell.h"
#include "tools/ToolLauncher.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// PATH holds only a folder of the test's own, so no real tool can ever start.
class PathOfOwn {
public:
    // The old PATH is kept as bytes and put back by the destructor; while one lives, only FDir is
    // searched for programs.
    PathOfOwn() : FOld(qgetenv("PATH")) { qputenv("PATH", FDir.path().toLocal8Bit()); }
    ~PathOfOwn() { qputenv("PATH", FOld); }
    // A program that writes its arguments, one a line, to "<name>.args" beside it.
    void Add(const QString& name) {
        const QString path = FDir.filePath(name);
        // The script writes ".args.tmp" first and then moves it to ".args", so the ".args" file
        // appears whole and a test that waits for it to exist never reads a half-written list.
        WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path.toLocal8Bit() +
                            ".args.tmp\"\n/bin/mv \"" + path.toLocal8Bit() + ".args.tmp\" \"" +
                            path.toLocal8Bit() + ".args\"\n");
        // Without the execute bit a PATH search would not take the script as a program.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Only a path: the file exists once the script has run.
    QString Args(const QString& name) const { return FDir.filePath(name + ".args"); }

private:
    QByteArray FOld;
    QTemporaryDir FDir;
};
} // namespace

// Milliseconds below a second are dropped (999 gives 0 seconds). For 4294967296 ms: 4294967 s is
// 49 days (4233600 s), then 61367 s is 17 hours (61200 s), then 167 s is 2 minutes and 47 seconds.
TEST(UptimeText, Table) {
    struct Row {
        quint64 ms;
        const char* text;
    };
    const Row rows[] = {
        {0, "0 Days 0 Hours 0 Minutes 0 Seconds"},
        {999, "0 Days 0 Hours 0 Minutes 0 Seconds"},
        {(3 * 3600 + 7 * 60 + 9) * 1000ULL + 5, "0 Days 3 Hours 7 Minutes 9 Seconds"},
        // Past the 32-bit millisecond count (49.7 days) it goes on counting.
        {4294967296ULL, "49 Days 17 Hours 2 Minutes 47 Seconds"},
        {400ULL * 86400000 + 1000, "400 Days 0 Hours 0 Minutes 1 Seconds"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetUptimeText(r.ms), r.text) << r.ms;
}

// Uid 0 is an admin whatever its groups; any other uid needs one of the groups sudo, wheel or
// admin, matched exactly, so "Sudo" and "sudoers" do not count.
TEST(AdminRights, FromUidAndGroups) {
    struct Row {
        uint uid;
        QStringList groups;
        bool admin;
    };
    // 400 groups come before "sudo", so a search that stops early would miss it.
    QStringList many;
    for (int i = 0; i < 400; ++i)
        many << QStringLiteral("group%1").arg(i);
    const Row rows[] = {
        {0, {}, true},
        {1000, {"users", "sudo"}, true},
        {1000, {"wheel"}, true},
        {1000, {"admin"}, true},
        {1000, {"users", "audio", "sudoers", "Sudo"}, false},
        {1000, {}, false},
        // Many groups are all looked at: the last one counts.
        {1000, many + QStringList{"sudo"}, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UserIsAdmin(r.uid, r.groups), r.admin)
            << r.uid << r.groups.join(",").left(40).toStdString();
}

// Services runs in a terminal, so it starts as x-terminal-emulator with "-e" followed by systemctl
// and its arguments, and no message is shown.
TEST_F(ShellTest, LauncherStartsTheEquivalentWithItsArguments) {
    PathOfOwn path;
    path.Add("x-terminal-emulator");
    path.Add("systemctl");
    OpenWindow(false);
    Window->MenuItem("Services2")->trigger();
    // The script runs as a process of its own, so the test waits up to 5000 ms for its argument
    // file.
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(path.Args("x-terminal-emulator")); }, 5000));
    EXPECT_EQ(ReadFile(path.Args("x-terminal-emulator")),
              "-e\nsystemctl\nlist-units\n--type=service\n");
    EXPECT_TRUE(Env.Shown.isEmpty());
}

// Covers both refusals: a tool with no counterpart, and one whose only installed candidate needs a
// terminal.
TEST_F(ShellTest, LauncherTellsWhenNothingCanStart) {
    PathOfOwn path;
    path.Add("htop"); // a text-mode viewer, but no terminal to run it in
    OpenWindow(false);
    // Cleared after opening, so only the two triggers' messages are counted.
    Env.Shown.clear();
    Window->MenuItem("PhoneDialer1")->trigger();
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].text,
              "\"Phone Dialer\" has no counterpart on this system, so nothing was started.");
    Window->MenuItem("OpenTaskManager1")->trigger();
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_TRUE(Env.Shown[1].text.startsWith("\"Task Manager\" needs one of these programs, and "
                                             "none is installed: gnome-system-monitor"))
        << Env.Shown[1].text.toStdString();
    // htop was found, but it was never run.
    EXPECT_FALSE(QFile::exists(path.Args("htop")));
}

TEST_F(ShellTest, EveryLauncherRowHasItsMenuItem) {
    OpenWindow(false);
    for (const TToolRow& row : ToolTable())
        EXPECT_NE(Window->MenuItem(row.item), nullptr) << row.item;
}

// The Kesto item asks first; the open handler records the URLs instead of handing them to the
// desktop.
TEST_F(ShellTest, KestoStartsOnlyOnYesAndFeedbackOpensMail) {
    QList<QUrl> opened;
    platform::Shell::SetOpenHandler([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    OpenWindow(false);
    Env.Answer(platform::mrNo);
    // With mrNo nothing is opened.
    Window->MenuItem("Brindlemar1")->trigger();
    EXPECT_TRUE(opened.isEmpty());
    Env.Answer(platform::mrYes);
    Window->MenuItem("Brindlemar1")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].path().endsWith("/resources/Kesto.zip"));
    Window->MenuItem("Feedback1")->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].scheme(), "mailto");
    EXPECT_EQ(opened[1].query(QUrl::FullyDecoded), "subject=Norvalith's Feedback!");
    platform::Shell::SetOpenHandler({});
}

// With nothing on PATH the desktop has no program to open an address, a mail or a folder with:
// each of the four commands that hand something to the desktop says so.
TEST_F(ShellTest, CommandsThatNeedTheDesktopSayWhenNothingTakesThem) {
    // Both browser variables are cleared so that nothing names a program; at the end they are
    // restored only if they were set, since isNull tells an unset variable from an empty one.
    PathOfOwn path;
    const QByteArray browser = qgetenv("BROWSER"), defaultBrowser = qgetenv("DEFAULT_BROWSER");
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    OpenWindow();
    // Sending the link of the current page needs a page, so a browser window must exist.
    ASSERT_NE(Window->CurrentWebBrowser(), nullptr);
    struct Row {
        const char* item;
        const char* message;
    };
    const Row rows[] = {
        {"SendLinkofCurrentPage1", "No mail program is set up to send the link."},
        {"FavoritesOrganizer1", "No file manager is set up to show the Favorites folder: "},
        {"Feedback1", "No mail program is set up to write the feedback."},
        {"Brindlemar1", "No program is set up to open web addresses."},
    };
    for (const Row& r : rows) {
        Env.Shown.clear();
        Env.Answer(platform::mrYes); // Kesto asks first
        Window->MenuItem(r.item)->trigger();
        ASSERT_FALSE(Env.Shown.isEmpty()) << r.item;
        // startsWith, because the Favorites message goes on with the folder's path after the
        // colon.
        EXPECT_TRUE(Env.Shown.last().text.startsWith(r.message))
            << r.item << ": " << Env.Shown.last().text.toStdString();
    }
    if (!browser.isNull())
        qputenv("BROWSER", browser);
    if (!defaultBrowser.isNull())
        qputenv("DEFAULT_BROWSER", defaultBrowser);
}

// The message names what is really missing: a text-mode tool that is installed is not listed as
// missing, and a missing terminal is named.
TEST_F(ShellTest, LauncherNamesTheMissingTerminal) {
    // Each row lists the programs found on PATH, the item to trigger, and the exact message
    // expected.
    struct Row {
        QStringList installed;
        const char* item;
        const char* message;
    };
    const Row rows[] = {
        {{"top"},
         "SystemPerformance1",
         "\"System Performance\" needs one of these programs, and none is installed: "
         "gnome-system-monitor, plasma-systemmonitor, ksysguard, xfce4-taskmanager, lxtask, htop\n"
         "top is installed, but it runs in a terminal, and no terminal emulator "
         "(x-terminal-emulator) is installed."},
        {{},
         "SystemPerformance1",
         "\"System Performance\" needs one of these programs, and none is installed: "
         "gnome-system-monitor, plasma-systemmonitor, ksysguard, xfce4-taskmanager, lxtask, htop, "
         "top\nhtop and top run in a terminal, and no terminal emulator (x-terminal-emulator) is "
         "installed either."},
        {{"systemctl"},
         "Services2",
         "\"Services\" cannot start: systemctl is installed, but it runs in a terminal, and no "
         "terminal emulator (x-terminal-emulator) is installed."},
        {{"ftp", "lftp"},
         "DOSFTP1",
         "\"DOS FTP\" cannot start: ftp and lftp are installed, but they run in a terminal, and "
         "no terminal emulator (x-terminal-emulator) is installed."},
        // With a terminal, only the tool is missing.
        {{"x-terminal-emulator"},
         "Services2",
         "\"Services\" needs one of these programs, and none is installed: systemctl"},
    };
    // The window is opened once, but each row gets a new PathOfOwn, so PATH holds only that row's
    // programs.
    OpenWindow(false);
    for (const Row& r : rows) {
        PathOfOwn path;
        for (const QString& program : r.installed)
            path.Add(program);
        Env.Shown.clear();
        Window->MenuItem(r.item)->trigger();
        ASSERT_EQ(Env.Shown.size(), 1) << r.item;
        EXPECT_EQ(Env.Shown[0].text, r.message) << r.installed.join(",").toStdString();
        // None of the installed programs is ever run, not even the ones that were found.
        for (const QString& program : r.installed)
            EXPECT_FALSE(QFile::exists(path.Args(program))) << program.toStdString();
    }
}
