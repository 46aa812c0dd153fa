#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace platform {

// Opening documents and addresses with the programs the desktop associates with them, and
// starting programs: a program is found on PATH and started detached with its argument list,
// never through a command line that a shell would parse.
class Shell {
public:
    // Opens url (a mailto: address starts the mail program); false when nothing took it.
    static bool Open(const QUrl& url);
    // Replaces the desktop (tests record what would have been opened); empty restores it.
    static void SetOpenHandler(std::function<bool(const QUrl&)> handler);

    // The full path of a program on PATH, or empty.
    static std::function<QString(const QString& program)> FindExecutable;
    // Starts a program (full path) detached; false when it could not be started.
    static std::function<bool(const QString& path, const QStringList& arguments)> StartProcess;

    // Finds and starts a program; false when it is not installed or does not start.
    static bool StartProgram(const QString& program, const QStringList& arguments = {});
    // Where a program is installed: its full path on PATH, or empty.
    static QString LookUpAppPath(const QString& program);
};

} // namespace platform
