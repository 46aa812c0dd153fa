#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One mounted volume as the mount table lists it.
struct TMountedVolume {
    QString MountPoint;
    QString FileSystem; // the file-system type ("ext4", "nfs4", "tmpfs", ...)
    QString Device;
    bool Removable = false; // the block device says its medium can be removed
};

// The facts the About window reports. Every one may be missing (std::nullopt) when it cannot be
// read; the window then says "unknown" on that line. The default implementation reads them from
// Linux (see README: "About window: what the system facts mean here"); tests substitute a fake.
class TSystemFacts {
public:
    virtual ~TSystemFacts() = default;

    virtual std::optional<quint64> PhysicalMemory() const;  // bytes
    virtual std::optional<quint64> AvailableMemory() const; // bytes
    virtual std::optional<QString> ComputerName() const;
    virtual std::optional<QString> UserName() const;
    virtual std::optional<QString> ProductId() const;
    virtual std::optional<double> CpuClock() const; // MHz, measured
    virtual std::optional<QString> CpuIdentifier() const;
    virtual std::optional<QString> SystemName() const;
    virtual std::optional<QString> SystemVersion() const; // "major.minor"
    virtual std::optional<int> ProcessorCount() const;
    virtual std::optional<QString> ProcessorType() const;
    virtual QList<TMountedVolume> Volumes() const;
    virtual QStringList SerialPorts() const;
    virtual std::optional<quint32> RootVolumeSerial() const;
};

// The clock in MHz from two readings of the processor's cycle counter taken elapsedNs apart. The
// difference is taken in 64 bits, so a fast processor does not wrap it.
std::optional<double> ClockFromCounter(quint64 first, quint64 second, qint64 elapsedNs);

// The drive kind of a volume (" Fixed Drive", " Network Drive", ...), or empty when the volume
// is not a drive (kernel and pseudo file systems).
QString DriveKindText(const TMountedVolume& volume);

// The volume serial line's number: upper and lower 16 bits as 4 upper-case hex digits each.
QString FormatVolumeSerial(quint32 serial);

// Mount table lines ("device mountpoint type options ...", blanks escaped as \040) as volumes.
QList<TMountedVolume> ParseMountTable(const QByteArray& table);

// "x86_64 Family 6 Model 158 Stepping 10" from /proc/cpuinfo's first processor, else its model
// name; empty when neither is there.
QString CpuIdentifierFromCpuInfo(const QByteArray& cpuinfo, const QString& machine);

// The value of a "Key: value" line of /proc/meminfo in bytes.
std::optional<quint64> MemInfoBytes(const QByteArray& meminfo, const QByteArray& key);

// The serial ports under a tty class folder (/sys/class/tty): entries backed by a device whose
// port type, where given, is not 0 (no UART), as "/dev/<name>" in natural order.
QStringList SerialPortsIn(const QString& ttyClassDir);
