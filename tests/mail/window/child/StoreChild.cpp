// Opens the mail window on a program folder, runs one list command on the first Inbox row and
// ends the process without an orderly exit, as a crash or a kill does: once the change is on
// disk ("exit", "kill"), or, after a second change (the second row marked read), while that
// change's write is under way ("kill-while-writing"; "kill-while-writing-named" where the store's
// temporary must have a name).
// Arguments: the folder, the command ("delete" or "read"), the ending.
#include "Dialogs.h"
#include "SystemCallLog.h"
#include "core/AtomicFile.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {
// Bytes already in a store file this process is writing: a file without a name in the folder
// yet, or one under a temporary name.
bool storeHalfWritten(const QString& folder) {
    const QString prefix = QDir(folder).canonicalPath() + u'/';
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix) &&
            (target.endsWith(QLatin1String("(deleted)")) ||
             platform::TAtomicFile::IsTemporaryName(QStringLiteral("messages.dat"),
                                                    target.mid(prefix.size()))) &&
            QFileInfo(fd.absoluteFilePath()).size() > 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const QByteArray ending = argv[3];
    if (ending == "kill-while-writing-named") // as on a file system without unnamed files
        SystemCallLog::Start([](const QString& call) {
            return call == QLatin1String("create unnamed") ? EOPNOTSUPP : 0;
        });
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    platform::SetProgramFolder(folder);
    platform::Dialogs::SetHandler([](const platform::DialogRequest&) {
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    auto* form = new TMainForm;
    form->show();
    form->lvMessages->selectRow(0);
    const QByteArray command = argv[2];
    if (command == "delete")
        form->DeleteBtnClick();
    else if (command == "read")
        form->MarkasRead1Click();
    else
        return 2;
    form->FStoreWriter->WaitForIdle();
    if (ending.startsWith("kill-while-writing")) {
        std::atomic<bool> writing = false;
        form->FStoreWriter->OnWriteStarting = [&] { writing = true; };
        form->lvMessages->selectRow(1);
        form->MarkasRead1Click();
        while (!writing || !storeHalfWritten(folder))
            if (form->FStoreWriter->Idle())
                return 4; // written before the kill could land
        raise(SIGKILL);
    }
    if (ending == "kill")
        raise(SIGKILL);
    _exit(3);
}
