#include "Application.h"
#include "MainWindow.h"
#include "compose/Compose.h"

#include <QDir>

int main(int argc, char** argv) {
    platform::Application::Prepare();
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvalith"));
    QApplication::setQuitOnLastWindowClosed(true);

    TfrmMain window;
    if (window.Terminated())
        return 0;
    // Send folders of earlier runs that were killed mid-send hold private mail: remove them.
    platform::IgnoreFailure([] { RemoveLeftoverSendFolders(QDir::tempPath()); });
    window.show();
    return app.exec();
}
