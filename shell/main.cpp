#include "Application.h"
#include "MainWindow.h"

int main(int argc, char** argv) {
    platform::Application::Prepare();
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvalith"));
    QApplication::setQuitOnLastWindowClosed(true);

    TfrmMain window;
    if (window.Terminated())
        return 0;
    window.show();
    return app.exec();
}
