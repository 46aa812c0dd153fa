#pragma once
#include <QApplication>
#include <exception>
#include <utility>

namespace platform {

// Shows the text of an exception that reached an event handler in an error box titled with
// the application's title, as the program's one default error handler.
void HandleException(const std::exception& e);
void HandleUnknownException();

// Runs f; an exception it raises goes to the default error handler instead of the event loop.
template <class F> void Guard(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleUnknownException();
    }
}

// Runs f and drops any exception it raises: the commands whose failures are of no consequence.
template <class F> void IgnoreFailure(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (...) {
    }
}

// The application object: no exception ever leaves an event handler into Qt.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Settings the program needs before the application object exists (browser engine).
    static void Prepare();
};

} // namespace platform
