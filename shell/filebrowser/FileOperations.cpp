#include "FileOperations.h"

#include "Dialogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QSaveFile>

using platform::Dialogs;

namespace filebrowser {

namespace {
enum class Outcome { Copied, Skipped, Failed, Stop };

class TCopyRun {
public:
    TCopyRun(int total, QWidget* parent)
        : FProgress(QStringLiteral("Copying..."), QStringLiteral("Cancel"), 0, total, parent) {
        FProgress.setObjectName(QStringLiteral("CopyProgress"));
        FProgress.setWindowTitle(QStringLiteral("Copy"));
        FProgress.setWindowModality(Qt::WindowModal);
        FProgress.setMinimumDuration(500);
        FProgress.setAutoReset(false);
    }

    bool Stopped() const { return FStopped || FProgress.wasCanceled(); }
    int Copied() const { return FCopied; }

    void CopyInto(const QString& source, const QString& folder) {
        const QFileInfo info(source);
        const QString target = QDir(folder).filePath(info.fileName());
        if (info.isDir() && !info.isSymLink()) {
            const QString from = QDir::cleanPath(info.canonicalFilePath());
            const QString into = QDir::cleanPath(QFileInfo(folder).canonicalFilePath());
            if (into == from || into.startsWith(from + u'/')) {
                fail(source, QStringLiteral("the destination folder is inside it"));
                return;
            }
            copyFolder(source, target);
        } else {
            copyFile(source, target);
        }
    }

private:
    void fail(const QString& path, const QString& reason) {
        Dialogs::MessageDlg(
            QStringLiteral("Cannot copy \"%1\": %2.").arg(QDir::toNativeSeparators(path), reason),
            platform::MsgIcon::Error, platform::mbOK);
    }

    void copyFolder(const QString& source, const QString& target) {
        if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) {
            fail(source, QStringLiteral("the folder \"%1\" cannot be made")
                             .arg(QDir::toNativeSeparators(target)));
            return;
        }
        const QFileInfoList entries = QDir(source).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& e : entries) {
            if (Stopped())
                return;
            const QString to = QDir(target).filePath(e.fileName());
            if (e.isDir() && !e.isSymLink())
                copyFolder(e.filePath(), to);
            else
                copyFile(e.filePath(), to);
        }
    }

    void copyFile(const QString& source, const QString& target) {
        if (Stopped())
            return;
        const QFileInfo to(target);
        if (to.exists()) {
            if (to.canonicalFilePath() == QFileInfo(source).canonicalFilePath()) {
                fail(source, QStringLiteral("the source and the destination are the same file"));
                step();
                return;
            }
            const int answer = Dialogs::MessageDlg(
                QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?")
                    .arg(QDir::toNativeSeparators(target)),
                platform::MsgIcon::Confirmation,
                platform::mbYes | platform::mbNo | platform::mbCancel);
            if (answer == platform::mrCancel) {
                FStopped = true;
                return;
            }
            if (answer != platform::mrYes) {
                step();
                return;
            }
        }
        QString reason;
        if (write(source, target, reason))
            ++FCopied;
        else
            fail(source, reason);
        step();
    }

    // The copy appears under the target name only when it is complete.
    static bool write(const QString& source, const QString& target, QString& reason) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            reason = in.errorString();
            return false;
        }
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            reason = out.errorString();
            return false;
        }
        QByteArray block;
        while (!in.atEnd()) {
            block = in.read(1 << 20);
            if (block.isEmpty() && in.error() != QFile::NoError) {
                reason = in.errorString();
                return false;
            }
            if (out.write(block) != block.size()) {
                reason = out.errorString();
                return false;
            }
        }
        if (!out.commit()) {
            reason = out.errorString();
            return false;
        }
        QFile::setPermissions(target, in.permissions());
        return true;
    }

    void step() { FProgress.setValue(++FDone); }

    QProgressDialog FProgress;
    int FDone = 0;
    int FCopied = 0;
    bool FStopped = false;
};

int countFiles(const QStringList& sources) {
    int n = 0;
    for (const QString& s : sources) {
        const QFileInfo info(s);
        if (!info.isDir() || info.isSymLink()) {
            ++n;
            continue;
        }
        QDirIterator it(s, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
    }
    return n;
}
} // namespace

int CopyPaths(const QStringList& sources, const QString& destination, QWidget* parent) {
    TCopyRun run(countFiles(sources), parent);
    for (const QString& s : sources) {
        if (run.Stopped())
            break;
        if (!QFileInfo::exists(s) && !QFileInfo(s).isSymLink()) {
            Dialogs::MessageDlg(QStringLiteral("Cannot copy \"%1\": it no longer exists.")
                                    .arg(QDir::toNativeSeparators(s)),
                                platform::MsgIcon::Error, platform::mbOK);
            continue;
        }
        run.CopyInto(s, destination);
    }
    return run.Copied();
}

int MoveToTrash(const QStringList& paths) {
    int moved = 0;
    for (const QString& p : paths) {
        QFile f(p);
        if (f.moveToTrash()) {
            ++moved;
            continue;
        }
        const QString reason =
            f.errorString().isEmpty() ? QStringLiteral("unknown error") : f.errorString();
        Dialogs::MessageDlg(QStringLiteral("Cannot move \"%1\" to the trash: %2.")
                                .arg(QDir::toNativeSeparators(p), reason),
                            platform::MsgIcon::Error, platform::mbOK);
    }
    return moved;
}

QString SizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

} // namespace filebrowser
