/*
 * Opens URLs and starts programs through replaceable hooks. An optional open handler stands in
 * place of the desktop service. The FindExecutable and StartProcess function objects stand in
 * place of the path lookup and the detached start.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {
std::function<bool(const QUrl&)>& openHandler() {
    static std::function<bool(const QUrl&)> handler;
    return handler;
}
} // namespace

bool Shell::Open(const QUrl& url) {
    if (openHandler())
        return openHandler()(url);
    return QDesktopServices::openUrl(url);
}

void Shell::SetOpenHandler(std::function<bool(const QUrl&)> handler) {
    openHandler() = std::move(handler);
}

std::function<QString(const QString&)> Shell::FindExecutable = [](const QString& program) {
    return QStandardPaths::findExecutable(program);
};

std::function<bool(const QString&, const QStringList&)> Shell::StartProcess =
    [](const QString& path, const QStringList& arguments) {
        return QProcess::startDetached(path, arguments);
    };

QString Shell::LookUpAppPath(const QString& program) {
    // An empty name returns empty without a lookup.
    return program.isEmpty() ? QString() : FindExecutable(program);
}

bool Shell::StartProgram(const QString& program, const QStringList& arguments) {
    const QString path = LookUpAppPath(program);
    // Short-circuits, so nothing starts when the program is not found.
    return !path.isEmpty() && StartProcess(path, arguments);
}

} // namespace platform
