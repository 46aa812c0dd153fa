#include "ShellSelection.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <sys/stat.h>

namespace {
struct Counts {
    int files = 0;
    int folders = 0;
    qint64 size = 0;
};

// What an entry adds to the size. A link counts as itself (what the file system keeps for it,
// its target's name), never as what it points to: a file with links to it counts once.
qint64 ownSize(const QFileInfo& info) {
    if (!info.isSymLink())
        return info.size();
    struct stat st;
    return ::lstat(QFile::encodeName(info.filePath()).constData(), &st) == 0 ? qint64(st.st_size)
                                                                              : 0;
}

// False when a newer counting has replaced this one.
bool countPaths(const QStringList& paths, Counts& c, const std::atomic<quint64>& generation,
                quint64 mine) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!info.isDir() || info.isSymLink()) {
            ++c.files;
            c.size += ownSize(info);
            continue;
        }
        ++c.folders;
        // Links to folders are not entered (no FollowSymlinks): each counts as one file.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (TShellSelection::CountingStep)
                TShellSelection::CountingStep();
            if (generation.load() != mine)
                return false;
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isDir() && !entry.isSymLink()) {
                ++c.folders;
            } else {
                ++c.files;
                c.size += ownSize(entry);
            }
        }
    }
    return true;
}
} // namespace

TShellSelection::TShellSelection(QObject* parent)
    : QObject(parent), FGeneration(std::make_shared<std::atomic<quint64>>(0)) {}

TShellSelection::~TShellSelection() {
    ++*FGeneration; // a counting still running stops at its next entry
}

void TShellSelection::SetChecked(const QString& path, bool checked) {
    if (checked == FPaths.contains(path))
        return;
    if (checked)
        FPaths.append(path);
    else
        FPaths.removeAll(path);
    emit Changed();
    calculate();
}

void TShellSelection::Clear() {
    if (FPaths.isEmpty())
        return;
    FPaths.clear();
    emit Changed();
    calculate();
}

void TShellSelection::calculate() {
    const quint64 mine = ++*FGeneration;
    FCalculated = false;
    const QStringList paths = FPaths;
    const auto generation = FGeneration;
    QPointer<TShellSelection> self(this);
    QThreadPool::globalInstance()->start([paths, generation, mine, self] {
        Counts c;
        if (!countPaths(paths, c, *generation, mine))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [c, generation, mine, self] {
                if (!self || generation->load() != mine)
                    return;
                self->FFiles = c.files;
                self->FFolders = c.folders;
                self->FSize = c.size;
                self->FCalculated = true;
                if (self->OnCompletedCalculateFiles)
                    self->OnCompletedCalculateFiles();
            },
            Qt::QueuedConnection);
    });
}
