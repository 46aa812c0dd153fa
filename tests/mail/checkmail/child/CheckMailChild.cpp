// Runs one mail check in a program folder and ends the process with SIGKILL at a chosen point,
// as a crash or a power cut would. Arguments: the folder and the point:
//   "retr"         right after the data of RETR 2 arrived,
//   "before-quit"  after the store was written, before QUIT is sent,
//   "during-quit"  after QUIT was sent, before its reply is read,
//   "none"         no kill: the check runs to its end and the window closes normally.
// Exit code 0 after a normal end, 4 when the run showed an error, 2 for wrong arguments.
#include "Dialogs.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"

#include <QApplication>
#include <csignal>
#include <cstdio>

namespace {
class KillingPop3 : public TclPop3 {
public:
    KillingPop3(const QByteArray& point, QObject* owner) : TclPop3(owner), FPoint(point) {}

    // A message's data arrives as one buffer of bytes.
    QByteArray WaitMultipleLinesBytes(int ATotalBytes) override {
        QByteArray data = TclPop3::WaitMultipleLinesBytes(ATotalBytes);
        if (FPoint == "retr" && CurrentMessage() == 2)
            raise(SIGKILL);
        return data;
    }

protected:
    void EndSession() override {
        if (FPoint == "before-quit")
            raise(SIGKILL);
        if (FPoint == "during-quit") {
            SendCommand(QStringLiteral("QUIT"));
            raise(SIGKILL);
        }
        TclPop3::EndSession();
    }

private:
    QByteArray FPoint;
};
} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    bool failed = false;
    platform::Dialogs::SetHandler([&](const platform::DialogRequest& r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.text));
        failed = failed || r.icon == platform::MsgIcon::Error;
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    auto* form = new TMainForm;
    form->clPOP3 = new KillingPop3(argv[2], form);
    form->show();
    form->CheckMailBtnClick();
    delete form;
    return failed ? 4 : 0;
}
