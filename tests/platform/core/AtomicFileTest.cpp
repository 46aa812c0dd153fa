#include "core/AtomicFile.h"
#include "SystemCallLog.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::TAtomicFile;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every entry of a folder, hidden ones included.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

bool writeOld(const QString& path) {
    QFile old(path);
    return old.open(QIODevice::WriteOnly) && old.write("old") == 3;
}

// Replaces `path` with `bytes` (two writes) and returns the system calls it made. A file system
// without unnamed temporaries when `named`; `fault` fails calls as SystemCallLog's does.
struct Replaced {
    QStringList calls;
    bool ok = false;
    QString error;
};
Replaced replace(const QString& path, const QByteArray& bytes, bool named,
                 std::function<int(const QString&)> fault = {}, bool copy = false) {
    SystemCallLog::Start([&](const QString& call) {
        if (named && call == "create unnamed")
            return EOPNOTSUPP;
        return fault ? fault(call) : 0;
    });
    const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
    Replaced run;
    {
        TAtomicFile file(path);
        file.SetSyncWherePossible(copy);
        run.ok =
            file.Open(0600) && file.Write(bytes.constData(), bytes.size() / 2) &&
            file.Write(bytes.constData() + bytes.size() / 2, bytes.size() - bytes.size() / 2) &&
            file.Commit();
        run.error = file.ErrorString();
    }
    run.calls = SystemCallLog::Calls();
    return run;
}

// Fails the first call of that name with `error`.
std::function<int(const QString&)> failFirst(const QString& name, int error) {
    return [name, error, done = false](const QString& call) mutable {
        if (done || call != name)
            return 0;
        done = true;
        return error;
    };
}

const QString kUnsupported = "create unnamed: " + reason(EOPNOTSUPP);
const QString kExists = "link: " + reason(EEXIST);
} // namespace

// The bytes are on disk before the name leads to them, and the name is on disk (the folder
// synced) before the replace counts as done: write, sync the file, link or rename, sync the
// folder. Where there is no file yet, an unnamed temporary is linked straight into place.
TEST(AtomicFile, StepsComeInTheOrderThatSurvivesAPowerCut) {
    const QStringList synced{"open folder", "sync folder", "close folder"};
    const struct {
        const char* what;
        bool exists, named;
        QStringList calls;
    } cases[] = {
        {"a new file, unnamed temporary", false, false,
         QStringList{"create unnamed", "write", "sync file", "link", "close file"} + synced},
        {"over a file, unnamed temporary", true, false,
         QStringList{"create unnamed", "write", "sync file", kExists, "link temporary", "rename",
                     "close file"} +
             synced},
        {"a new file, named temporary", false, true,
         QStringList{kUnsupported, "create named", "write", "sync file", "close file", "rename"} +
             synced},
        {"over a file, named temporary", true, true,
         QStringList{kUnsupported, "create named", "write", "sync file", "close file", "rename"} +
             synced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("data.dat");
        if (c.exists) {
            ASSERT_TRUE(writeOld(path));
        }
        const Replaced run = replace(path, "new bytes", c.named);
        EXPECT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_EQ(readAll(path), "new bytes");
        EXPECT_EQ(entries(dir.path()), QStringList{"data.dat"});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Each call that fails is reported with the system's reason, and leaves no temporary; up to the
// rename the old file stays as it was. A failed sync of the folder (or its open) is reported
// too: the new file is in place then, but not known to be on disk.
TEST(AtomicFile, EachFailingStepIsReportedAndLeavesNoTemporary) {
    for (const bool named : {false, true}) {
        const QStringList calls =
            named ? QStringList{"create named", "write",       "sync file",
                                "rename",       "open folder", "sync folder"}
                  : QStringList{"write",  "sync file",   "link",       "link temporary",
                                "rename", "open folder", "sync folder"};
        for (const QString& refused : calls) {
            SCOPED_TRACE((named ? "named, " : "unnamed, ") + refused.toStdString());
            QTemporaryDir dir;
            const QString path = dir.filePath("data.dat");
            ASSERT_TRUE(writeOld(path));
            // The first link is refused by the file that is there, unless it is the one failed.
            const Replaced run = replace(path, "new bytes", named, failFirst(refused, EIO));
            EXPECT_TRUE(run.calls.contains(refused + ": " + reason(EIO)))
                << run.calls.join(", ").toStdString();
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.error, reason(EIO));
            EXPECT_EQ(entries(dir.path()), QStringList{"data.dat"});
            const bool placed = refused == "open folder" || refused == "sync folder";
            EXPECT_EQ(readAll(path), placed ? "new bytes" : "old");
        }
    }
}

// A sync of the file that the file system refuses (EINVAL, ENOTSUP) leaves its bytes not known
// to be on disk: a failure, unless the file is a copy the person makes. Only a folder the file
// system says it cannot sync counts as synced, for every file.
TEST(AtomicFile, ARefusedSyncOfTheFileFailsAndOnlyACopyGoesOn) {
    for (const char* call : {"sync file", "sync folder"})
        for (const int error : {EINVAL, ENOTSUP})
            for (const bool copy : {false, true}) {
                SCOPED_TRACE(std::string(call) + ", " + std::strerror(error) +
                             (copy ? ", a copy" : ", a file of the program's"));
                QTemporaryDir dir;
                const QString path = dir.filePath("data.dat");
                ASSERT_TRUE(writeOld(path));
                const Replaced run =
                    replace(path, "new bytes", false, failFirst(call, error), copy);
                const bool fails = QByteArray(call) == "sync file" && !copy;
                EXPECT_EQ(run.ok, !fails) << run.error.toStdString();
                EXPECT_EQ(run.error, fails ? reason(error) : QString());
                EXPECT_EQ(readAll(path), fails ? "old" : "new bytes");
                EXPECT_EQ(entries(dir.path()), QStringList{"data.dat"});
            }
}

// In a drop box (mode 0333: written, not read) the folder cannot be opened for its sync. A copy
// counts as made, as it is: its file is in place with its bytes. A file of the program's says
// that its folder was not synced. Run under another user's file rights where the test runs as
// the superuser, whom the mode does not stop.
TEST(AtomicFile, InADropBoxACopySucceedsAndAFileOfTheProgramsReportsTheUnsyncedFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ExeOther));
    const QString box = dir.filePath("box");
    ASSERT_TRUE(QDir().mkdir(box));
    for (const bool exists : {false, true})
        for (const bool named : {false, true})
            for (const bool copy : {false, true}) {
                SCOPED_TRACE(std::string(exists ? "over a file" : "a new file") +
                             (named ? ", named" : ", unnamed") +
                             (copy ? ", a copy" : ", a file of the program's"));
                const QString name = QStringLiteral("f%1%2%3").arg(exists).arg(named).arg(copy);
                const QString path = box + '/' + name;
                if (exists) {
                    ASSERT_TRUE(writeOld(path));
                    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
                }
                ASSERT_EQ(::chmod(QFile::encodeName(box).constData(), 0333), 0);
                Replaced run;
                {
                    // File rights of this thread only: the user "nobody"'s.
                    const long group = ::syscall(SYS_setfsgid, 65534);
                    const long user = ::syscall(SYS_setfsuid, 65534);
                    const auto back = qScopeGuard([&] {
                        ::syscall(SYS_setfsuid, user);
                        ::syscall(SYS_setfsgid, group);
                    });
                    run = replace(path, "new bytes", named, {}, copy);
                }
                ASSERT_EQ(::chmod(QFile::encodeName(box).constData(), 0700), 0);
                EXPECT_TRUE(run.calls.contains("open folder: " + reason(EACCES)))
                    << run.calls.join(", ").toStdString();
                EXPECT_EQ(run.ok, copy);
                EXPECT_EQ(run.error, copy ? QString() : reason(EACCES));
                EXPECT_EQ(readAll(path), "new bytes");
                EXPECT_EQ(entries(box).filter(name), QStringList{name});
            }
}

// Any name the file system takes can be written, over a file and new, with and without unnamed
// temporaries: a temporary's name that would pass the limit on a name (255 bytes here) is cut
// short, at a character's boundary, and keeps the mark, by which it is known as the file's.
TEST(AtomicFile, ALongNameIsWrittenAndItsTemporaryKeepsTheMark) {
    const QString e = QString::fromUtf8("\u00e9"); // two bytes
    // 240 bytes, cut inside a character; 255 bytes, cut at one's start.
    for (const QString& name : {e.repeated(120), u'x' + e.repeated(127)}) {
        ASSERT_TRUE(QFile::encodeName(name).size() == 240 || QFile::encodeName(name).size() == 255);
        for (const bool exists : {false, true})
            for (const bool named : {false, true}) {
                SCOPED_TRACE(std::to_string(QFile::encodeName(name).size()) + " bytes, " +
                             (exists ? "over a file" : "a new file") +
                             (named ? ", named" : ", unnamed"));
                QTemporaryDir dir;
                const QString path = dir.filePath(name);
                if (exists) {
                    ASSERT_TRUE(writeOld(path));
                }
                QString temporary; // its name while the bytes are written
                SystemCallLog::Start([&](const QString& call) {
                    return named && call == "create unnamed" ? EOPNOTSUPP : 0;
                });
                const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
                {
                    TAtomicFile file(path);
                    ASSERT_TRUE(file.Open(0600)) << file.ErrorString().toStdString();
                    ASSERT_TRUE(file.Write("new bytes", 9));
                    const QStringList names = entries(dir.path());
                    if (named)
                        for (const QString& n : names)
                            if (n != name)
                                temporary = n;
                    EXPECT_TRUE(file.Commit()) << file.ErrorString().toStdString();
                }
                const QStringList calls = SystemCallLog::Calls();
                EXPECT_EQ(readAll(path), "new bytes");
                EXPECT_EQ(entries(dir.path()), QStringList{name});
                EXPECT_EQ(calls.contains("link temporary"), exists && !named)
                    << calls.join(", ").toStdString();
                if (!named)
                    continue;
                const QByteArray bytes = QFile::encodeName(temporary);
                EXPECT_LE(bytes.size(), 255);
                EXPECT_GE(bytes.size(), 254); // cut no further than a character's boundary asks
                EXPECT_EQ(QString::fromUtf8(bytes), temporary) << "cut inside a character";
                EXPECT_TRUE(TAtomicFile::IsTemporaryName(name, temporary))
                    << temporary.toStdString();
            }
    }
    // Known by the cut that the folder's limit asks for, and by no other.
    const QString name = u'x' + e.repeated(127);
    const QString cut = '.' + name.left(117) + ".norvalith-tmp-Ab12Cd"; // 255 bytes
    EXPECT_TRUE(TAtomicFile::IsTemporaryName(name, cut));
    EXPECT_TRUE(TAtomicFile::IsTemporaryName(name, cut, 255));
    EXPECT_FALSE(TAtomicFile::IsTemporaryName(name, cut, 143));
    EXPECT_TRUE(
        TAtomicFile::IsTemporaryName(name, '.' + name.left(61) + ".norvalith-tmp-Ab12Cd", 143));
    for (const QString& other :
         {'.' + name.left(116) + ".norvalith-tmp-Ab12Cd", '.' + name + ".norvalith-tmp-Ab12Cd",
          name.left(118) + ".norvalith-tmp-Ab12Cd", '.' + name.left(117) + ".norvalith-tmp-Ab1"})
        EXPECT_FALSE(TAtomicFile::IsTemporaryName(name, other)) << other.toStdString();
}

// An unnamed temporary has no name in the folder while it is written: a kill leaves nothing.
// Where the file system has none, the temporary is hidden under the mark that the clean-up
// after a kill knows, and nothing else is.
TEST(AtomicFile, WhileWrittenTheTemporaryIsUnnamedOrMarked) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        QTemporaryDir dir;
        const QString path = dir.filePath("data.dat");
        SystemCallLog::Start([&](const QString& call) {
            return named && call == "create unnamed" ? EOPNOTSUPP : 0;
        });
        const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
        {
            TAtomicFile file(path);
            ASSERT_TRUE(file.Open(0600));
            ASSERT_TRUE(file.Write("abc", 3));
            const QStringList names = entries(dir.path());
            if (named) {
                ASSERT_EQ(names.size(), 1);
                EXPECT_TRUE(TAtomicFile::IsTemporaryName("data.dat", names[0])) << names[0];
                EXPECT_EQ(dir.filePath(names[0]), file.TemporaryName());
            } else {
                EXPECT_EQ(names, QStringList());
                EXPECT_EQ(file.TemporaryName(), QString());
            }
        } // dropped without Commit
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
    EXPECT_TRUE(TAtomicFile::IsTemporaryName("data.dat", ".data.dat.norvalith-tmp-Ab12Cd"));
    for (const char* other :
         {"data.dat.Ab12Cd", ".data.dat.norvalith-tmp-Ab12C", ".data.dat.norvalith-tmp-Ab1-Cd",
          ".data.datx.norvalith-tmp-Ab12Cd", ".data.da.norvalith-tmp-Ab12Cd"})
        EXPECT_FALSE(TAtomicFile::IsTemporaryName("data.dat", other)) << other;
}
