// Opens the mail window on a program folder, runs one list command on the first Inbox row and
// ends the process at once, without an orderly exit, as a crash or a kill does.
// Arguments: the folder, the command ("delete" or "read"), the ending ("exit" or "kill").
#include "Dialogs.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QApplication>
#include <csignal>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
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
    if (QByteArray(argv[3]) == "kill")
        raise(SIGKILL);
    _exit(3);
}
