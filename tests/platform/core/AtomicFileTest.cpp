#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::TAtomicFile;
using TStep = TAtomicFile::TStep;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

const char* stepName(TStep s) {
    switch (s) {
    case TStep::CreateUnnamed:
        return "create unnamed";
    case TStep::CreateNamed:
        return "create named";
    case TStep::Write:
        return "write";
    case TStep::SyncFile:
        return "sync file";
    case TStep::Link:
        return "link";
    case TStep::Rename:
        return "rename";
    case TStep::SyncFolder:
        return "sync folder";
    }
    return "?";
}

// Every entry of a folder, hidden ones included.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Replaces `path` with `bytes` (two writes) and returns the steps taken, a run of writes as one.
// `refuse` fails the step of that number (counted from 0 in that list) with EIO; an unnamed
// temporary is refused as by a file system without them when `named`.
struct Replaced {
    QStringList steps;
    bool ok = false;
    QString error;
};
Replaced replace(const QString& path, const QByteArray& bytes, bool named, int refuse = -1) {
    Replaced run;
    TAtomicFile::BeforeStep = [&](TStep s) {
        const QString name = QLatin1String(stepName(s));
        if (s == TStep::Write && run.steps.endsWith(name))
            return 0;
        run.steps.append(name);
        if (named && s == TStep::CreateUnnamed)
            return EOPNOTSUPP;
        return run.steps.size() - 1 == refuse ? EIO : 0;
    };
    const auto unhook = qScopeGuard([] { TAtomicFile::BeforeStep = nullptr; });
    TAtomicFile file(path);
    run.ok = file.Open(0600) && file.Write(bytes.constData(), bytes.size() / 2) &&
             file.Write(bytes.constData() + bytes.size() / 2, bytes.size() - bytes.size() / 2) &&
             file.Commit();
    run.error = file.ErrorString();
    return run;
}
} // namespace

// The bytes are on disk before the name leads to them, and the name is on disk (the folder
// synced) before the replace counts as done: write, sync the file, rename (or link), sync the
// folder. Where there is no file yet, an unnamed temporary is linked straight into place.
TEST(AtomicFile, StepsComeInTheOrderThatSurvivesAPowerCut) {
    const struct {
        const char* what;
        bool exists, named;
        QStringList steps;
    } cases[] = {
        {"a new file, unnamed temporary",
         false,
         false,
         {"create unnamed", "write", "sync file", "link", "sync folder"}},
        {"over a file, unnamed temporary",
         true,
         false,
         {"create unnamed", "write", "sync file", "link", "rename", "sync folder"}},
        {"a new file, named temporary",
         false,
         true,
         {"create unnamed", "create named", "write", "sync file", "rename", "sync folder"}},
        {"over a file, named temporary",
         true,
         true,
         {"create unnamed", "create named", "write", "sync file", "rename", "sync folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("data.dat");
        if (c.exists) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const Replaced run = replace(path, "new bytes", c.named);
        EXPECT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(run.steps, c.steps);
        EXPECT_EQ(readAll(path), "new bytes");
        EXPECT_EQ(entries(dir.path()), QStringList{"data.dat"});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Each step that fails is reported with the system's reason, and leaves no temporary; up to the
// rename the old file stays as it was. A failed sync of the folder is reported too: the new
// file is in place then, but not known to be on disk.
TEST(AtomicFile, EachFailingStepIsReportedAndLeavesNoTemporary) {
    const QString reason = QString::fromLocal8Bit(std::strerror(EIO));
    for (const bool named : {false, true}) {
        const QStringList steps = named
                                      ? QStringList{"create unnamed", "create named", "write",
                                                    "sync file",      "rename",       "sync folder"}
                                      : QStringList{"create unnamed", "write",  "sync file",
                                                    "link",           "rename", "sync folder"};
        // From 1: an unnamed temporary refused is no failure, a named one is made instead.
        for (int refuse = 1; refuse < steps.size(); ++refuse) {
            SCOPED_TRACE((named ? "named, " : "unnamed, ") + steps[refuse].toStdString());
            QTemporaryDir dir;
            const QString path = dir.filePath("data.dat");
            {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            const Replaced run = replace(path, "new bytes", named, refuse);
            ASSERT_EQ(run.steps, steps.mid(0, refuse + 1));
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.error, reason);
            EXPECT_EQ(entries(dir.path()), QStringList{"data.dat"});
            const bool placed = steps[refuse] == "sync folder";
            EXPECT_EQ(readAll(path), placed ? "new bytes" : "old");
        }
    }
}

// An unnamed temporary has no name in the folder while it is written: a kill leaves nothing.
// Where the file system has none, the temporary is hidden under the mark that the clean-up
// after a kill knows, and nothing else is.
TEST(AtomicFile, WhileWrittenTheTemporaryIsUnnamedOrMarked) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        QTemporaryDir dir;
        const QString path = dir.filePath("data.dat");
        TAtomicFile::BeforeStep = [&](TStep s) {
            return named && s == TStep::CreateUnnamed ? EOPNOTSUPP : 0;
        };
        const auto unhook = qScopeGuard([] { TAtomicFile::BeforeStep = nullptr; });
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
    for (const char* other : {"data.dat.Ab12Cd", ".data.dat.norvalith-tmp-Ab12C",
                              ".data.dat.norvalith-tmp-Ab1-Cd", ".data.datx.norvalith-tmp-Ab12Cd"})
        EXPECT_FALSE(TAtomicFile::IsTemporaryName("data.dat", other)) << other;
}
