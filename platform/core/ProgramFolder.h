#pragma once
#include <QString>

namespace platform {

// The program keeps its files beside its executable. The folder ends with "/".
QString ProgramFolder();

// Points the program folder elsewhere (tests use a fresh temporary folder). Empty restores it.
void SetProgramFolder(const QString& folder);

} // namespace platform
