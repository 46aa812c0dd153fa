#include "Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

std::function<QString(const QString&)> Shell::FindExecutable = [](const QString& program) {
    return QStandardPaths::findExecutable(program);
};

std::function<bool(const QString&, const QStringList&)> Shell::StartProcess =
    [](const QString& path, const QStringList& arguments) {
        return QProcess::startDetached(path, arguments);
    };

std::function<bool(const QUrl&)> Shell::OpenUrl = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

QString Shell::LookUpAppPath(const QString& program) {
    return program.isEmpty() ? QString() : FindExecutable(program);
}

bool Shell::StartProgram(const QString& program, const QStringList& arguments) {
    const QString path = LookUpAppPath(program);
    return !path.isEmpty() && StartProcess(path, arguments);
}

} // namespace platform
