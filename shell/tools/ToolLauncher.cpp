// The tool launcher: each Windows tool of the menus starts its Linux equivalent where one is
// installed; otherwise the user is told and nothing starts.
#include "ToolLauncher.h"

#include "Dialogs.h"
#include "MainWindow.h"
#include "Shell.h"

#include <QAction>
#include <QDir>
#include <QUrl>

#include <grp.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using platform::Dialogs;
using platform::Shell;

namespace {
// Builds a candidate that runs program inside a terminal emulator: the arguments become "-e",
// program, then the given ones, so terminal("htop") runs x-terminal-emulator with "-e htop". Its
// needs holds program, so both the terminal and the program must be found.
TToolCandidate terminal(const QString& program, QStringList arguments = {}) {
    arguments.prepend(program);
    arguments.prepend(QStringLiteral("-e"));
    return {QStringLiteral("x-terminal-emulator"), arguments, program};
}
// A program started directly: needs stays empty, so only the program itself must be found.
TToolCandidate app(const char* program, QStringList arguments = {}) {
    return {QLatin1String(program), arguments, {}};
}

// Three settings programs in the order they are tried; the first two open at the given panel or
// module, the last at its main page.
QList<TToolCandidate> settings(const char* gnomePanel, const char* kdeModule) {
    return {app("gnome-control-center", {QLatin1String(gnomePanel)}),
            app("systemsettings", {QLatin1String(kdeModule)}), app("xfce4-settings-manager")};
}

// Within a row the candidates are in order of preference, since RunTool starts the first one it
// finds. A row with no candidates makes RunTool say the tool has no counterpart. The first text is
// matched against a menu action's object name, and the second is the name shown to the user.
QList<TToolRow> buildTable() {
    // Shared lists give every row for the same kind of tool the same programs in the same order.
    const QList<TToolCandidate> processViewer = {app("gnome-system-monitor"),
                                                 app("plasma-systemmonitor"),
                                                 app("ksysguard"),
                                                 app("xfce4-taskmanager"),
                                                 app("lxtask"),
                                                 terminal("htop"),
                                                 terminal("top")};
    const QList<TToolCandidate> systemInfo = {app("hardinfo"), app("kinfocenter")};
    return {
        {"AppCa1", "App Cache Viewer", {app("javaws", {"-viewer"})}},
        {"DOSFTP1", "DOS FTP", {terminal("ftp"), terminal("lftp")}},
        {"PhoneDialer1", "Phone Dialer", {}},
        {"SystemConfig1", "System Config", {app("gnome-session-properties")}},
        {"SystemEditor1", "System Editor", {}},
        {"NetworkConfig1", "Network Config", {app("nm-connection-editor"), terminal("nmtui")}},
        {"IExpress1", "IExpress", {}},
        {"CharacterEditor1", "Character Editor", {app("fontforge")}},
        {"DirectXDiagnostic1", "DirectX Diagnostic", systemInfo},
        {"SystemPerformance1", "System Performance", processViewer},
        {"SystemSecurity1", "System Security", {}},
        {"SystemTransferWizard1",
         "Movie Maker",
         {app("openshot-qt"), app("kdenlive"), app("pitivi"), app("shotcut")}},
        {"MaliciousSoftwareRemovalTool2", "Malicious Software Removal Tool", {app("clamtk")}},
        {"SecurityCenter2", "Security Center", settings("privacy", "kcm_firewall")},
        {"Services2", "Services", {terminal("systemctl", {"list-units", "--type=service"})}},
        {"WindowsFirewall2", "Windows Firewall", {app("gufw"), app("firewall-config")}},
        {"OpenTaskManager1", "Task Manager", processViewer},
        {"OpenNewsClient1",
         "Add/Remove Software",
         {app("gnome-software"), app("plasma-discover"), app("synaptic-pkexec")}},
        {"MediaPlayer1", "Media Player", {app("vlc"), app("totem"), app("celluloid")}},
        {"DriverVerifier1", "Driver Verifier", {}},
        {"SysInfo", "System quick info", systemInfo},
        {"FileSignature1", "File Signature", {}},
        {"CreateShareFolder1", "Create Share Folder", {}},
        {"ODBCDataSource1",
         "ODBC Data Source",
         {app("ODBCManageDataSourcesQ5"), app("ODBCManageDataSourcesQ4")}},
        {"CharacterMap1", "Character Map", {app("gucharmap"), app("kcharselect")}},
        {"DiskCleanUp1", "Disk Clean Up", {app("bleachbit"), app("baobab"), app("filelight")}},
        {"SystemCheck1", "Off-Line Sync", {}},
        {"WindowsVersion1", "Windows Version", {}},
        {"SystemInfo1", "System Info", systemInfo},
        {"WindowsExplorer1",
         "Windows Explorer",
         {app("nautilus"), app("dolphin"), app("thunar"), app("nemo"), app("caja"), app("pcmanfm"),
          app("xdg-open", {QDir::homePath()})}},
    };
}

std::vector<gid_t> processGroups() {
    // Sized to what the system reports, so a user of many groups is never cut short.
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? size_t(n) : 0);
    if (n > 0) {
        // The second call can return fewer entries, or -1, if the groups changed in between; the
        // list is cut to what was filled, or to nothing.
        const int got = getgroups(n, groups.data());
        groups.resize(got > 0 ? size_t(got) : 0);
    }
    // POSIX leaves open whether getgroups includes the effective group, so it is appended. A
    // duplicate does no harm, since only names are compared.
    groups.push_back(getegid());
    return groups;
}
} // namespace

const QList<TToolRow>& ToolTable() {
    // Built on the first call and kept for the run, so the row pointers FindToolRow hands out stay
    // valid.
    static const QList<TToolRow> table = buildTable();
    return table;
}

const TToolRow* FindToolRow(const QString& item) {
    // An exact, case-sensitive match on the action's object name; the first matching row wins.
    for (const TToolRow& row : ToolTable())
        if (item == QLatin1String(row.item))
            return &row;
    return nullptr;
}

// t is milliseconds, split into days, hours, minutes and seconds, and leftover milliseconds are
// dropped. 90,061,000 gives 1 day and leaves 3,661,000, which gives 1 hour and leaves 61,000,
// which gives 1 minute and 1 second.
QString GetUptimeText(quint64 t) {
    const quint64 d = t / 86400000;
    t -= d * 86400000;
    const quint64 h = t / 3600000;
    t -= h * 3600000;
    const quint64 m = t / 60000;
    t -= m * 60000;
    const quint64 s = t / 1000;
    return QStringLiteral("%1 Days %2 Hours %3 Minutes %4 Seconds").arg(d).arg(h).arg(m).arg(s);
}

QString GetUptimeText() {
    // The boot clock counts suspended time too and, being 64-bit, never wraps.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Seconds and nanoseconds become whole milliseconds for the splitter above.
    return GetUptimeText(quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000);
}

bool UserIsAdmin(uint uid, const QStringList& groups) {
    // Root always counts as an admin. Otherwise any group named exactly "sudo", "wheel" or "admin"
    // counts, and letter case matters.
    if (uid == 0)
        return true;
    for (const QString& g : groups)
        if (g == QLatin1String("sudo") || g == QLatin1String("wheel") ||
            g == QLatin1String("admin"))
            return true;
    return false;
}

bool UserHasAdminRights() {
    QStringList names;
    // Group ids with no entry in the group database are skipped, and the effective user id is the
    // one checked.
    for (gid_t gid : processGroups())
        if (const group* g = getgrgid(gid))
            names.append(QString::fromLocal8Bit(g->gr_name));
    return UserIsAdmin(uint(geteuid()), names);
}

namespace {
// "a", "a and b", "a, b and c".
QString listOf(const QStringList& names) {
    // No names give an empty string and one name gives just that name. {"a","b","c"} joins all but
    // the last as "a, b" and adds " and c".
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}
// What the user is told when none of a tool's programs can start: the programs not installed,
// the text-mode tools installed without a terminal to run them, and those missing as well as
// the terminal.
QString ToolMissingText(const QString& tool, const QStringList& missing,
                        const QStringList& withoutTerminal, const QStringList& textToolsMissing,
                        const QString& terminal) {
    QStringList lines;
    if (!missing.isEmpty())
        lines.append(QStringLiteral("\"%1\" needs one of these programs, and none is installed: %2")
                         .arg(tool, missing.join(QStringLiteral(", "))));
    if (!withoutTerminal.isEmpty()) {
        const bool one = withoutTerminal.size() == 1;
        QString text =
            QStringLiteral("%1 %2 installed, but %3 in a terminal, and no terminal "
                           "emulator (%4) is installed.")
                .arg(listOf(withoutTerminal), one ? QStringLiteral("is") : QStringLiteral("are"),
                     one ? QStringLiteral("it runs") : QStringLiteral("they run"), terminal);
        // The terminal sentence starts with the tool's name only when no line about missing
        // programs comes before it.
        if (lines.isEmpty())
            text = QStringLiteral("\"%1\" cannot start: ").arg(tool) + text;
        lines.append(text);
    } else if (!textToolsMissing.isEmpty()) {
        lines.append(
            QStringLiteral("%1 %2 in a terminal, and no terminal emulator (%3) is "
                           "installed either.")
                .arg(listOf(textToolsMissing),
                     textToolsMissing.size() == 1 ? QStringLiteral("runs") : QStringLiteral("run"),
                     terminal));
    }
    return lines.join(u'\n');
}
} // namespace

void TfrmMain::RunTool(QAction* sender) {
    // Actions whose object name is not in the table do nothing.
    const TToolRow* row = FindToolRow(sender->objectName());
    if (!row)
        return;
    const QString tool = QString::fromUtf8(row->tool);
    if (row->candidates.isEmpty()) {
        Dialogs::ShowMessage(
            QStringLiteral("\"%1\" has no counterpart on this system, so nothing was started.")
                .arg(tool));
        return;
    }
    // What is missing, told apart: programs not installed, and text-mode tools that are
    // installed but have no terminal to run in.
    QStringList missing;
    QStringList withoutTerminal;
    QStringList textToolsMissing;
    QString terminalProgram;
    // Keeps each name once in a list, in the order it was first seen.
    auto add = [](QStringList& list, const QString& name) {
        if (!list.contains(name))
            list.append(name);
    };
    // Candidates are tried in table order. The first whose program is found, and whose needed tool
    // is found too if it has one, is started, and the method returns whether or not the start
    // works.
    for (const TToolCandidate& c : row->candidates) {
        const QString path = Shell::LookUpAppPath(c.program);
        const bool toolThere = c.needs.isEmpty() || !Shell::LookUpAppPath(c.needs).isEmpty();
        if (!path.isEmpty() && toolThere) {
            // A failed start is reported with the full path, and no later candidate is tried.
            if (!Shell::StartProcess(path, c.arguments))
                Dialogs::ShowMessage(QStringLiteral("\"%1\" could not be started.").arg(path));
            return;
        }
        // A direct program that is not found only counts as missing.
        if (c.needs.isEmpty()) {
            add(missing, c.program);
            continue;
        }
        // For a terminal candidate, path is the terminal's. If htop is installed and no terminal
        // is, htop goes to withoutTerminal. If htop is missing and a terminal is found, htop goes
        // only to missing. If both are missing, htop goes to missing and textToolsMissing.
        if (!toolThere)
            add(missing, c.needs);
        if (path.isEmpty()) {
            // The terminal's name is kept for the message; every terminal candidate uses the same
            // one.
            terminalProgram = c.program;
            add(toolThere ? withoutTerminal : textToolsMissing, c.needs);
        }
    }
    // Reached only when no candidate started, so the lists tell the user what to install.
    Dialogs::ShowMessage(
        ToolMissingText(tool, missing, withoutTerminal, textToolsMissing, terminalProgram));
}

void TfrmMain::WindowsUptime1Click() {
    // The time comes from the boot clock, so it includes time spent suspended.
    Dialogs::ShowMessage(QStringLiteral("Windows was up for: ") + GetUptimeText());
}

void TfrmMain::WindowsuserhasAdministratorrights1Click() {
    Dialogs::ShowMessage(UserHasAdminRights()
                             ? QStringLiteral("The currently logged Windows user has "
                                              "Administrator rights")
                             : QStringLiteral("Windows user does not have Admin rights"));
}

void TfrmMain::Brindlemar1Click() {
    // Any answer but Yes, including closing the dialog, returns without opening the download
    // address.
    if (Dialogs::MessageDlg(
            QStringLiteral("Kesto is your new digital secret weapon. Do you want to try?"),
            platform::MsgIcon::Confirmation, platform::mbYes | platform::mbNo) != platform::mrYes)
        return;
    // A false result from Shell::Open means no handler took the address, and the user is told so.
    if (!Shell::Open(QUrl(QStringLiteral("https://norvalith.example/resources/Kesto.zip"))))
        Dialogs::ShowMessage(QStringLiteral("No program is set up to open web addresses."));
}

void TfrmMain::Feedback1Click() {
    // The mail address carries its subject in the query; a false result means no mail handler took
    // it.
    if (!Shell::Open(QUrl(
            QStringLiteral("mailto:feedback@norvalith.example?subject=Norvalith's Feedback!"))))
        Dialogs::ShowMessage(QStringLiteral("No mail program is set up to write the feedback."));
}
