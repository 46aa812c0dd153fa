#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace platform {

// Starting programs and opening documents. A program is found on PATH and started detached
// with its argument list, never through a command line that a shell would parse.
class Shell {
public:
    // The full path of a program on PATH, or empty.
    static std::function<QString(const QString& program)> FindExecutable;
    // Starts a program (full path) detached; false when it could not be started.
    static std::function<bool(const QString& path, const QStringList& arguments)> StartProcess;
    // Hands an address (a web page, "mailto:", a file) to the desktop's handler.
    static std::function<bool(const QUrl& url)> OpenUrl;

    // Finds and starts a program; false when it is not installed or does not start.
    static bool StartProgram(const QString& program, const QStringList& arguments = {});
    // Where a program is installed: its full path on PATH, or empty.
    static QString LookUpAppPath(const QString& program);
};

} // namespace platform
