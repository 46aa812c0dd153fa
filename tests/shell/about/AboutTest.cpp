/*
 * Tests the system report shown by the About window, the helpers that build it from raw system
 * data, and the window itself. Every value comes from a TSystemFacts. FakeFacts overrides each
 * query so a test controls exactly what can be read, and any optional it leaves empty stands for a
 * value that cannot be read. SystemReportLines turns the facts into labelled lines in a fixed
 * order, followed by drive lines, serial ports and the volume serial. The helper tests cover
 * parsing of mount tables, memory info, CPU info and serial-port folders, and the formatting of
 * serials and drive kinds. The window tests check the layout, the modal show from the Help menu
 * and the hot key lines.
 */
#include "about/About.h"
#include "../ShellFixture.h"
#include "HotKeys.h"
#include "controls/HotKey.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

namespace {
// Facts as a test sets them; whatever is left unset "cannot be read".
struct FakeFacts : TSystemFacts {
    std::optional<quint64> Physical, Available;
    std::optional<QString> Computer, User, Product, CpuId, Name, Version, Type;
    std::optional<double> Clock;
    std::optional<int> Count;
    QList<TMountedVolume> Mounts;
    QStringList Ports;
    std::optional<quint32> Serial;

    // Each override returns its field unchanged, so an unset optional reaches the report as empty.
    std::optional<quint64> PhysicalMemory() const override { return Physical; }
    std::optional<quint64> AvailableMemory() const override { return Available; }
    std::optional<QString> ComputerName() const override { return Computer; }
    std::optional<QString> UserName() const override { return User; }
    std::optional<QString> ProductId() const override { return Product; }
    std::optional<double> CpuClock() const override { return Clock; }
    std::optional<QString> CpuIdentifier() const override { return CpuId; }
    std::optional<QString> SystemName() const override { return Name; }
    std::optional<QString> SystemVersion() const override { return Version; }
    std::optional<int> ProcessorCount() const override { return Count; }
    std::optional<QString> ProcessorType() const override { return Type; }
    QList<TMountedVolume> Volumes() const override { return Mounts; }
    QStringList SerialPorts() const override { return Ports; }
    std::optional<quint32> RootVolumeSerial() const override { return Serial; }
};

// A fact set where everything is readable. Physical memory is 8 << 30 = 8589934592 bytes, and
// available memory is 5368709120 bytes, which does not fit in 32 bits.
std::shared_ptr<FakeFacts> fullFacts() {
    auto f = std::make_shared<FakeFacts>();
    f->Physical = quint64(8) << 30;
    f->Available = 5368709120ull; // 5 GiB: above what 32 bits hold
    f->Computer = "workstation";
    f->User = "ada";
    f->Product = "0123456789abcdef0123456789abcdef";
    f->Clock = 2893.5;
    f->CpuId = "x86_64 Family 6 Model 158 Stepping 10";
    f->Name = "Debian GNU/Linux 12 (bookworm)";
    f->Version = "6.1";
    f->Count = 8;
    f->Type = "x86_64";
    // The mount list is deliberately unsorted. /mnt/share appears twice, and the report shows the
    // later nfs4 entry as a Network Drive. /proc has no kind and is left out, and the report lists
    // the rest sorted by mount point.
    f->Mounts = {{"/mnt/share", "ext4", "/dev/sda4", false}, // mounted over below
                 {"/home", "ext4", "/dev/sda3", false},
                 {"/proc", "proc", "proc", false},
                 {"/", "ext4", "/dev/sda1", false},
                 {"/mnt/share", "nfs4", "srv:/share", false},
                 {"/media/stick", "vfat", "/dev/sdb1", true},
                 {"/dev/shm", "tmpfs", "tmpfs", false},
                 {"/media/cdrom", "iso9660", "/dev/sr0", true}};
    f->Ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
    // Formats as "1234--ABCD" in the report's last line.
    f->Serial = 0x1234ABCD;
    return f;
}

// Sets the C locale for the scope of one test, so that the clock 2893.5 prints with a dot. On
// destruction it restores the system locale, not whatever default was set before.
class CLocale {
public:
    CLocale() { QLocale::setDefault(QLocale::c()); }
    ~CLocale() { QLocale::setDefault(QLocale::system()); }
};
} // namespace

// Eleven labelled value lines come first, then the drives by mount point, then the ports, then the
// serial. Memory is in whole bytes, and the clock keeps its decimal and the MHz unit.
TEST(SystemReport, LinesInOrderWithLabelsAnd64BitMemory) {
    CLocale c;
    EXPECT_EQ(SystemReportLines(*fullFacts()),
              (QStringList{"Physical memory:   8589934592 Bytes",
                           "Available memory:   5368709120 Bytes",
                           "Computer name:   workstation",
                           "Windows Product ID:   0123456789abcdef0123456789abcdef",
                           "CPU clock:   2893.5 MHz",
                           "CPU info:   x86_64 Family 6 Model 158 Stepping 10",
                           "Windows version:   Debian GNU/Linux 12 (bookworm)",
                           "User name:   ada",
                           "OS version:   6.1",
                           "Processors:   8",
                           "Processor type:   x86_64",
                           "/ Fixed Drive",
                           "/dev/shm RAM Disk",
                           "/home Fixed Drive",
                           "/media/cdrom CD-ROM Drive",
                           "/media/stick Floppy Drive",
                           "/mnt/share Network Drive",
                           "/dev/ttyS0",
                           "/dev/ttyUSB0",
                           "Hard drive s/n: 1234--ABCD"}));
}

TEST(SystemReport, AValueThatCannotBeReadSaysUnknownOnItsLineOnly) {
    FakeFacts none;
    EXPECT_EQ(
        SystemReportLines(none),
        (QStringList{"Physical memory:   unknown", "Available memory:   unknown",
                     "Computer name:   unknown", "Windows Product ID:   unknown",
                     "CPU clock:   unknown", "CPU info:   unknown", "Windows version:   unknown",
                     "User name:   unknown", "OS version:   unknown", "Processors:   unknown",
                     "Processor type:   unknown", "Hard drive s/n: unknown"}));
    auto some = fullFacts();
    some->Product.reset();
    some->Ports.clear();
    const QStringList lines = SystemReportLines(*some);
    EXPECT_EQ(lines[3], "Windows Product ID:   unknown");
    EXPECT_EQ(lines[4].left(13), "CPU clock:   ");
    EXPECT_NE(lines[4], "CPU clock:   unknown");
    // Without serial ports the drive lines are followed by the serial line.
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{"/mnt/share Network Drive", "Hard drive s/n: 1234--ABCD"}));
}

// The German locale gives a decimal comma and no thousands grouping. The default is reset to the
// system locale right after the line is read.
TEST(SystemReport, ClockUsesTheLocaleDecimalSeparatorAndNoGrouping) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FakeFacts f;
    f.Clock = 12345.678;
    const QString line = SystemReportLines(f)[4];
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(line, "CPU clock:   12345,678 MHz");
}

// The clock in MHz is the counter difference divided by the elapsed nanoseconds, times 1000. For
// example, 1450000000 cycles over 500000000 ns gives 2900.
TEST(ClockFromCounter, TakesTheWholeCounterDifference) {
    // 10 GHz over half a second: 5e9 cycles, more than 32 bits hold.
    EXPECT_DOUBLE_EQ(*ClockFromCounter(1000, 1000 + 5000000000ull, 500000000), 10000.0);
    // A difference that crosses a 32-bit boundary of the counter.
    EXPECT_DOUBLE_EQ(*ClockFromCounter(0xFFFFFF00ull, 0xFFFFFF00ull + 1450000000ull, 500000000),
                     2900.0);
    // The real elapsed time counts, not the nominal one.
    EXPECT_DOUBLE_EQ(*ClockFromCounter(0, 1500000000ull, 600000000), 2500.0);
    // No elapsed time, or an end count below the start count, gives no value instead of a number.
    EXPECT_FALSE(ClockFromCounter(10, 20, 0).has_value());
    EXPECT_FALSE(ClockFromCounter(20, 10, 500000000).has_value());
}

// The high and low 16 bits are each written as four upper-case, zero-padded hex digits joined by
// "--". For example, 0x00010000 becomes "0001--0000".
TEST(FormatVolumeSerial, FourUpperCaseHexDigitsEachHalf) {
    const std::pair<quint32, const char*> table[] = {{0, "0000--0000"},
                                                     {0x1234ABCD, "1234--ABCD"},
                                                     {0x000A00F0, "000A--00F0"},
                                                     {0xFFFFFFFF, "FFFF--FFFF"},
                                                     {0x00010000, "0001--0000"}};
    for (auto [serial, text] : table)
        EXPECT_EQ(FormatVolumeSerial(serial), text) << serial;
}

// The kind depends on the file system type and, for vfat, on the removable flag: fixed when built
// in, Floppy when removable. Every non-empty kind starts with a space so it can follow the mount
// point. Pseudo file systems and an empty type give "", which keeps them out of the report.
TEST(DriveKindText, ClassifiesByFileSystemType) {
    const std::tuple<const char*, bool, const char*> table[] = {
        {"ext4", false, " Fixed Drive"},
        {"xfs", false, " Fixed Drive"},
        {"btrfs", false, " Fixed Drive"},
        {"overlay", false, " Fixed Drive"},
        {"vfat", false, " Fixed Drive"},
        {"vfat", true, " Floppy Drive"},
        {"exfat", true, " Floppy Drive"},
        {"nfs", false, " Network Drive"},
        {"nfs4", false, " Network Drive"},
        {"cifs", false, " Network Drive"},
        {"fuse.sshfs", false, " Network Drive"},
        {"iso9660", true, " CD-ROM Drive"},
        {"udf", true, " CD-ROM Drive"},
        {"tmpfs", false, " RAM Disk"},
        {"ramfs", false, " RAM Disk"},
        {"proc", false, ""},
        {"sysfs", false, ""},
        {"cgroup2", false, ""},
        {"devpts", false, ""},
        {"", false, ""}};
    for (auto [fs, removable, kind] : table)
        EXPECT_EQ(DriveKindText({"/x", fs, "/dev/x", removable}), kind) << fs << " " << removable;
}

// Takes the first three fields as device, mount point and type, and decodes the octal escape \040
// into a space. A line with too few fields, such as "broken", yields no entry.
TEST(ParseMountTable, ReadsDeviceMountPointAndTypeWithEscapes) {
    const QList<TMountedVolume> v =
        ParseMountTable("/dev/sda1 / ext4 rw,relatime 0 0\n"
                        "//srv/My\\040Share /mnt/my\\040share cifs rw 0 0\n"
                        "broken\n");
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[0].MountPoint, "/");
    EXPECT_EQ(v[0].FileSystem, "ext4");
    EXPECT_EQ(v[1].Device, "//srv/My Share");
    EXPECT_EQ(v[1].MountPoint, "/mnt/my share");
    EXPECT_EQ(v[1].FileSystem, "cifs");
}

// Values are read in kB and multiplied by 1024. For example, 33554432 kB becomes 34359738368
// bytes, past 32 bits. A missing key or a non-numeric value gives no value.
TEST(MemInfoBytes, KilobytesBecomeBytesBeyond4GB) {
    const QByteArray meminfo = "MemTotal:       33554432 kB\nMemFree:  1 kB\n"
                               "MemAvailable:   8388608 kB\n";
    EXPECT_EQ(MemInfoBytes(meminfo, "MemTotal"), quint64(32) << 30);
    EXPECT_EQ(MemInfoBytes(meminfo, "MemAvailable"), quint64(8) << 30);
    EXPECT_FALSE(MemInfoBytes(meminfo, "SwapTotal").has_value());
    EXPECT_FALSE(MemInfoBytes("MemTotal: lots kB\n", "MemTotal").has_value());
}

// When the first processor block has family, model and stepping, the result is the architecture
// plus those three, and the second block's family 7 is ignored. Without them the model name is
// used, and empty input gives a null string.
TEST(CpuIdentifierFromCpuInfo, FamilyModelSteppingElseTheModelName) {
    EXPECT_EQ(CpuIdentifierFromCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                       "cpu family\t: 6\nmodel\t\t: 158\nmodel name\t: Core\n"
                                       "stepping\t: 10\n\nprocessor\t: 1\ncpu family\t: 7\n",
                                       "x86_64"),
              "x86_64 Family 6 Model 158 Stepping 10");
    EXPECT_EQ(CpuIdentifierFromCpuInfo("processor\t: 0\nmodel name\t: ARMv8 Processor rev 4\n",
                                       "aarch64"),
              "ARMv8 Processor rev 4");
    EXPECT_EQ(CpuIdentifierFromCpuInfo("", "x86_64"), QString());
}

// An entry is a port when it has a device subfolder and its type is not "0". A missing type file
// still counts, as ttyUSB0 shows. Sorting is natural, so ttyS2 comes before ttyS10, and a folder
// that does not exist gives an empty list.
TEST(SerialPortsIn, EntriesWithADeviceAndAPortInNaturalOrder) {
    QTemporaryDir dir;
    auto entry = [&](const QString& name, bool device, const QByteArray& type) {
        QDir(dir.path()).mkpath(name + (device ? "/device" : ""));
        if (!type.isEmpty())
            WriteFile(dir.filePath(name + "/type"), type + "\n");
    };
    entry("tty0", false, {});
    entry("ttyS0", true, "4");
    entry("ttyS1", true, "0"); // a driver slot without a port
    entry("ttyS10", true, "4");
    entry("ttyS2", true, "4");
    entry("ttyUSB0", true, {});
    EXPECT_EQ(SerialPortsIn(dir.path()),
              (QStringList{"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
    EXPECT_EQ(SerialPortsIn(dir.filePath("none")), QStringList());
}

// Runs on the live system, so it checks only the shape of the lines, not their values.
TEST(SystemFacts, TheRunningSystemGivesEveryLineItsLabel) {
    const QStringList lines = SystemReportLines(TSystemFacts());
    ASSERT_GE(lines.size(), 12);
    EXPECT_TRUE(QRegularExpression("^Physical memory:   \\d+ Bytes$").match(lines[0]).hasMatch())
        << lines[0];
    EXPECT_TRUE(QRegularExpression("^Available memory:   \\d+ Bytes$").match(lines[1]).hasMatch())
        << lines[1];
    EXPECT_TRUE(QRegularExpression("^Processors:   [1-9]\\d*$").match(lines[9]).hasMatch())
        << lines[9];
    EXPECT_TRUE(lines.contains("/ Fixed Drive")) << lines.join('\n');
    EXPECT_TRUE(QRegularExpression("^Hard drive s/n: [0-9A-F]{4}--[0-9A-F]{4}$")
                    .match(lines.last())
                    .hasMatch())
        << lines.last();
}

class AboutWindowTest : public ShellTest {};

// The memo must hold exactly the report lines with the caret at the start. The window must be
// frameless at 360×416, with two pages and System active. GrabEnvironmentStrings must produce
// NAME=value entries matching this process's environment.
TEST_F(AboutWindowTest, ShowsTheReportOfItsFactsAndThePanel) {
    auto facts = fullFacts();
    TAbout about(nullptr, facts);
    EXPECT_EQ(about.Memo1->toPlainText().split('\n'), SystemReportLines(*facts));
    EXPECT_EQ(about.Memo1->textCursor().position(), 0);
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about.size(), QSize(360, 416));
    EXPECT_EQ(about.PageControl1->PageCount(), 2);
    EXPECT_EQ(about.PageControl1->ActivePage(), about.tsSystem);
    EXPECT_EQ(about.tsSystem->Caption(), "System");
    EXPECT_EQ(about.tsCredit->Caption(), "Credits");
    EXPECT_EQ(about.PageControl1->height(), 232);
    EXPECT_TRUE(about.PanelText->text().contains("Hotkey 01:   Go  to Screen Saver"));
    EXPECT_EQ(about.Image1->toolTip(), "Click");
    QStringList env;
    about.GrabEnvironmentStrings(env);
    EXPECT_TRUE(env.contains("PATH=" + qEnvironmentVariable("PATH")));
}

// Showing the window modally blocks trigger() until it closes, so the checks run from a zero-delay
// timer that fires inside the modal loop. That timer waits for the About window, records what it
// shows, and clicks its close button. The null QPointer afterwards shows the window was deleted.
TEST_F(AboutWindowTest, HelpAboutShowsItModallyAndItsCloseButtonFreesIt) {
    OpenWindow();
    QPointer<TAbout> shown;
    bool modal = false;
    QString firstLine;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(
            WaitFor([&] { return qobject_cast<TAbout*>(QApplication::activeModalWidget()); }));
        shown = qobject_cast<TAbout*>(QApplication::activeModalWidget());
        modal = shown->isModal();
        firstLine = shown->Memo1->toPlainText().section('\n', 0, 0);
        shown->PanelCloseButton->click();
    });
    Window->MenuItem("About1")->trigger();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(firstLine.startsWith("Physical memory:   ")) << firstLine;
    EXPECT_TRUE(shown.isNull()); // freed once closed
    EXPECT_TRUE(Env.Shown.isEmpty());
}

// The default keys About names are the ones the program registers when "Main.ini" names none.
TEST_F(AboutWindowTest, DefaultHotKeyLinesAreTheKeysRegistered) {
    OpenWindow(false);
    // Without Main.ini the program registers its default keys, and those are the keys the panel
    // must name.
    ASSERT_FALSE(QFile::exists(Env.File("Main.ini")));
    TAbout about(Window.get(), fullFacts());
    QTextDocument document;
    document.setHtml(about.PanelText->text());
    const QStringList lines = document.toPlainText().split('\n');
    // For each registered key, its portable text is split on "+" and rejoined with " + ". For
    // example, "Ctrl+Alt+H" becomes "Ctrl + Alt + H", and the panel's plain text must contain that
    // line.
    THotKey* registered[3] = {Window->HotKey1, Window->HotKey2, Window->HotKey3};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Window->FHotKeys->IsRegistered(Window->HotKeyIds[i])) << i;
        // "Ctrl+Alt+H" as the key control holds it, written "Ctrl + Alt + H".
        const QString key = registered[i]->keySequence().toString(QKeySequence::PortableText);
        ASSERT_FALSE(key.isEmpty()) << i;
        const QString line =
            QStringLiteral("Default Hotkey 0%1:   %2").arg(i + 1).arg(key.split('+').join(" + "));
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " in\n"
                                          << lines.join('\n').toStdString();
    }
    // The third default is also pinned directly, independent of how the key control reports it.
    EXPECT_TRUE(lines.contains("Default Hotkey 03:   Ctrl + Alt + H"));
}
