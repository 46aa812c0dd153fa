#include "Application.h"

#include "Dialogs.h"

namespace platform {

void HandleException(const std::exception& e) {
    Dialogs::ShowError(QString::fromUtf8(e.what()));
}

void HandleUnknownException() {
    Dialogs::ShowError(QStringLiteral("Unknown error"));
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleUnknownException();
    }
    return false;
}

void Application::Prepare() {
    // The browser engine shares its GL contexts; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace platform
