/*
 * Gathers the About window's system facts on Linux from /proc, /sys, /etc, uname, sysconf and
 * statvfs. Most TSystemFacts methods read one source and hand the raw bytes to a free parser
 * (MemInfoBytes, ParseMountTable, CpuIdentifierFromCpuInfo, SerialPortsIn and the like), so
 * parsing can be run on given text without the real files. A source that cannot be read yields
 * empty bytes, which the parsers turn into std::nullopt or an empty list. Nothing is cached: every
 * call reads again, and CpuClock blocks its caller for more than half a second.
 */
#include "SystemFacts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
// Only x86 builds get the cycle-counter intrinsic; elsewhere CpuClock reports no clock.
#define NORVALITH_HAS_TSC 1
#endif

namespace {
// An unreadable file comes back as empty bytes, which callers treat like a file without the wanted
// entry.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The kernel's name record, or std::nullopt when the call fails.
std::optional<utsname> uname() {
    utsname u{};
    if (::uname(&u) != 0)
        return std::nullopt;
    return u;
}

// Folds an empty reading into std::nullopt, so an empty value is reported as missing rather than
// as a blank.
std::optional<QString> nonEmpty(const QString& s) {
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

// "ttyS10" sorts after "ttyS2".
bool naturalLess(const QString& a, const QString& b) {
    // The pattern splits a name into a lazy prefix and its trailing digits; prefixes compare as
    // text, then the shorter digit run sorts first, then equal-length runs compare as text. For
    // "ttyS2" against "ttyS10" the prefixes "ttyS" match and the lengths are 1 and 2, so ttyS2
    // comes first.
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d*)$"));
    const auto ma = tail.match(a);
    const auto mb = tail.match(b);
    if (ma.captured(1) != mb.captured(1))
        return ma.captured(1) < mb.captured(1);
    if (ma.captured(2).size() != mb.captured(2).size())
        return ma.captured(2).size() < mb.captured(2).size();
    return ma.captured(2) < mb.captured(2);
}

// Mount table fields escape blanks, tabs, line breaks and backslashes as octal.
QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash counts as an escape only with three more bytes after it, all octal digits;
        // otherwise it is copied as is. "a\040b" reads 040 octal, which is 32, a blank, giving "a
        // b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray octal = field.mid(i + 1, 3);
            bool ok = std::all_of(octal.begin(), octal.end(),
                                  [](char c) { return c >= '0' && c <= '7'; });
            if (ok) {
                out += char(octal.toInt(nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

// Whether the block device behind /dev/<name> (or the disk a partition belongs to) is removable.
bool blockDeviceRemovable(const QString& device) {
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    const QFileInfo dev(device);
    // The canonical path resolves links such as the /dev/disk/by-... entries to the real node's
    // name, which is the name /sys/class/block lists.
    const QString name = QFileInfo(dev.canonicalFilePath()).fileName();
    if (name.isEmpty())
        return false;
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sys.isEmpty())
        return false;
    // A partition's sysfs folder holds a "partition" file and sits inside its disk's folder, so
    // the removable flag is read from the disk: /dev/sdb1 is judged by sdb.
    if (QFile::exists(sys + QStringLiteral("/partition")))
        sys = QFileInfo(sys).path();
    return readAll(sys + QStringLiteral("/removable")).trimmed() == "1";
}
} // namespace

// Takes the first line whose key before the colon matches exactly, then its first number. A "kB"
// unit multiplies by 1024, no unit keeps the number, and any other unit, a non-number or a missing
// key gives std::nullopt. "MemTotal: 16314336 kB" gives 16705880064.
std::optional<quint64> MemInfoBytes(const QByteArray& meminfo, const QByteArray& key) {
    for (const QByteArray& line : meminfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != key)
            continue;
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        const QByteArray unit = parts.value(1).toLower();
        if (unit == "kb")
            return value * 1024;
        return unit.isEmpty() ? std::optional<quint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

// With first 1000, second 1500001000 and 500000000 ns elapsed, 1500000000 cycles over 500000
// microseconds gives 3000 MHz. No elapsed time, or a counter that went backwards, gives
// std::nullopt.
std::optional<double> ClockFromCounter(quint64 first, quint64 second, qint64 elapsedNs) {
    if (elapsedNs <= 0 || second < first)
        return std::nullopt;
    // Cycles per microsecond are MHz.
    return double(second - first) / (double(elapsedNs) / 1000.0);
}

QString DriveKindText(const TMountedVolume& v) {
    static const QStringList network = {
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("9p"),         QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),  QStringLiteral("fuse.sshfs"), QStringLiteral("davfs"),
        QStringLiteral("fuse.davfs2")};
    static const QStringList optical = {QStringLiteral("iso9660"), QStringLiteral("udf")};
    static const QStringList ram = {QStringLiteral("tmpfs"), QStringLiteral("ramfs")};
    static const QStringList disk = {
        QStringLiteral("ext2"),     QStringLiteral("ext3"),     QStringLiteral("ext4"),
        QStringLiteral("xfs"),      QStringLiteral("btrfs"),    QStringLiteral("f2fs"),
        QStringLiteral("jfs"),      QStringLiteral("reiserfs"), QStringLiteral("zfs"),
        QStringLiteral("bcachefs"), QStringLiteral("vfat"),     QStringLiteral("msdos"),
        QStringLiteral("exfat"),    QStringLiteral("ntfs"),     QStringLiteral("ntfs3"),
        QStringLiteral("fuseblk"),  QStringLiteral("hfsplus"),  QStringLiteral("overlay")};
    // The lower-cased type is tried against the lists in this order; a disk file system on a
    // removable device reads as " Floppy Drive". The leading blank is part of each text.
    const QString fs = v.FileSystem.toLower();
    if (network.contains(fs))
        return QStringLiteral(" Network Drive");
    if (optical.contains(fs))
        return QStringLiteral(" CD-ROM Drive");
    if (ram.contains(fs))
        return QStringLiteral(" RAM Disk");
    if (disk.contains(fs))
        return v.Removable ? QStringLiteral(" Floppy Drive") : QStringLiteral(" Fixed Drive");
    return {};
}

QString FormatVolumeSerial(quint32 serial) {
    auto hex4 = [](quint32 v) {
        return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
    };
    // 0x1234ABCD gives "1234--ABCD": the high and low halves, each zero-padded to four digits and
    // upper-cased.
    return hex4(serial >> 16) + QStringLiteral("--") + hex4(serial & 0xFFFF);
}

QList<TMountedVolume> ParseMountTable(const QByteArray& table) {
    QList<TMountedVolume> out;
    for (const QByteArray& line : table.split('\n')) {
        // Runs of blanks collapse, and blanks inside names are escaped in the table, so splitting
        // on single blanks keeps fields intact. Lines with fewer than three fields, such as the
        // empty one after the last line break, are skipped. Removable stays false here; Volumes
        // fills it in.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 3)
            continue;
        TMountedVolume v;
        v.Device = unescapeMountField(f[0]);
        v.MountPoint = unescapeMountField(f[1]);
        v.FileSystem = unescapeMountField(f[2]);
        out.append(v);
    }
    return out;
}

QString CpuIdentifierFromCpuInfo(const QByteArray& cpuinfo, const QString& machine) {
    QMap<QByteArray, QByteArray> first;
    for (const QByteArray& line : cpuinfo.split('\n')) {
        // Blank lines before any entry are skipped; the first blank line after an entry ends the
        // scan. A key repeated inside the block keeps its last value.
        if (line.trimmed().isEmpty()) {
            if (!first.isEmpty())
                break; // only the first processor's block
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            first.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    const QByteArray family = first.value("cpu family");
    const QByteArray model = first.value("model");
    const QByteArray stepping = first.value("stepping");
    // The family/model/stepping line is used only when all three values are present.
    if (!family.isEmpty() && !model.isEmpty() && !stepping.isEmpty())
        return QStringLiteral("%1 Family %2 Model %3 Stepping %4")
            .arg(machine, QString::fromLatin1(family), QString::fromLatin1(model),
                 QString::fromLatin1(stepping));
    // Otherwise the first non-empty value of these keys, tried in this order, is the identifier.
    for (const char* key : {"model name", "Model", "cpu model", "Processor"})
        if (!first.value(key).isEmpty())
            return QString::fromUtf8(first.value(key));
    return {};
}

QStringList SerialPortsIn(const QString& ttyClassDir) {
    QStringList names;
    const QDir dir(ttyClassDir);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString entry = dir.filePath(name);
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue; // virtual terminals and pseudo terminals have no device
        // A missing type file reads as empty, which is not "0", so that port is kept.
        const QByteArray type = readAll(entry + QStringLiteral("/type")).trimmed();
        if (type == "0")
            continue; // a serial driver's slot without a port behind it
        names.append(name);
    }
    // Sorted on the bare names, before the /dev/ prefix is added.
    std::sort(names.begin(), names.end(), naturalLess);
    for (QString& n : names)
        n.prepend(QStringLiteral("/dev/"));
    return names;
}

std::optional<quint64> TSystemFacts::PhysicalMemory() const {
    return MemInfoBytes(readAll(QStringLiteral("/proc/meminfo")), "MemTotal");
}

std::optional<quint64> TSystemFacts::AvailableMemory() const {
    return MemInfoBytes(readAll(QStringLiteral("/proc/meminfo")), "MemAvailable");
}

std::optional<QString> TSystemFacts::ComputerName() const {
    return nonEmpty(QHostInfo::localHostName());
}

std::optional<QString> TSystemFacts::UserName() const {
    // The effective user's account entry comes first; USER is the fallback when there is no entry
    // or no name.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return nonEmpty(QString::fromLocal8Bit(pw->pw_name));
    return nonEmpty(qEnvironmentVariable("USER"));
}

std::optional<QString> TSystemFacts::ProductId() const {
    // The first of the two machine-id files with non-blank content wins.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (const QByteArray id = readAll(QLatin1String(path)).trimmed(); !id.isEmpty())
            return QString::fromLatin1(id);
    return std::nullopt;
}

// Blocks the calling thread: a short sleep, then two counter readings 500 ms apart, divided by the
// time the timer actually measured between them.
std::optional<double> TSystemFacts::CpuClock() const {
#ifdef NORVALITH_HAS_TSC
    // An unprivileged process cannot raise itself to real-time priority, so the real elapsed
    // time is measured instead of trusting the sleep to last exactly 500 ms.
    QThread::msleep(10);
    QElapsedTimer timer;
    timer.start();
    const quint64 first = __rdtsc();
    QThread::msleep(500);
    const quint64 second = __rdtsc();
    return ClockFromCounter(first, second, timer.nsecsElapsed());
#else
    return std::nullopt;
#endif
}

std::optional<QString> TSystemFacts::CpuIdentifier() const {
    // When uname fails the machine name is empty, which only affects the family/model/stepping
    // line.
    const auto u = uname();
    return nonEmpty(CpuIdentifierFromCpuInfo(readAll(QStringLiteral("/proc/cpuinfo")),
                                             u ? QString::fromLatin1(u->machine) : QString()));
}

std::optional<QString> TSystemFacts::SystemName() const {
    // /etc/os-release is read first, and the first PRETTY_NAME line found decides, so an empty
    // value there gives std::nullopt without trying the second file.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        for (const QByteArray& line : readAll(QLatin1String(path)).split('\n')) {
            if (!line.startsWith("PRETTY_NAME="))
                continue;
            // Twelve bytes is the length of "PRETTY_NAME=". A value wrapped in matching single or
            // double quotes loses them: PRETTY_NAME="Example OS" gives Example OS.
            QByteArray v = line.mid(12).trimmed();
            if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')) && v.endsWith(v[0]))
                v = v.mid(1, v.size() - 2);
            return nonEmpty(QString::fromUtf8(v));
        }
    }
    return std::nullopt;
}

std::optional<QString> TSystemFacts::SystemVersion() const {
    const auto u = uname();
    if (!u)
        return std::nullopt;
    // Keeps the first two numbers of the kernel release: "5.10.0-xyz" gives "5.10". A release that
    // does not begin with digits, a dot and digits gives std::nullopt.
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const auto m = re.match(QString::fromLatin1(u->release));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1) + u'.' + m.captured(2);
}

std::optional<int> TSystemFacts::ProcessorCount() const {
    // Counts the processors currently online; an error (-1) or zero gives std::nullopt.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1)
        return std::nullopt;
    return int(n);
}

std::optional<QString> TSystemFacts::ProcessorType() const {
    const auto u = uname();
    if (!u)
        return std::nullopt;
    return nonEmpty(QString::fromLatin1(u->machine));
}

QList<TMountedVolume> TSystemFacts::Volumes() const {
    // The mount table as this process sees it. Each entry's Removable is then looked up through
    // blockDeviceRemovable, which gives false for any device not under /dev/.
    QList<TMountedVolume> volumes = ParseMountTable(readAll(QStringLiteral("/proc/self/mounts")));
    for (TMountedVolume& v : volumes)
        v.Removable = blockDeviceRemovable(v.Device);
    return volumes;
}

QStringList TSystemFacts::SerialPorts() const {
    return SerialPortsIn(QStringLiteral("/sys/class/tty"));
}

std::optional<quint32> TSystemFacts::RootVolumeSerial() const {
    struct statvfs s {};
    if (statvfs("/", &s) != 0)
        return std::nullopt;
    // Only the low 32 bits of the file-system id are kept; a failing statvfs gives std::nullopt.
    return quint32(s.f_fsid & 0xFFFFFFFFu);
}
