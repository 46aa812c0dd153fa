/*
 * Gives the program folder, always ending in "/": the override when SetProgramFolder set one,
 * otherwise the executable's folder.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>

namespace platform {

namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}

QString withSlash(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
} // namespace

QString ProgramFolder() {
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return withSlash(QCoreApplication::applicationDirPath());
}

void SetProgramFolder(const QString& folder) {
    overrideFolder() = folder.isEmpty() ? QString() : withSlash(folder);
}

} // namespace platform
