#pragma once
#include <QFileDevice>
#include <QString>

namespace platform {

// Modes of what only the user may read: the sites visited, the cookies they set.
inline constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder (and any missing parent) and gives it to its owner alone, also when it was
// there before; false when it cannot be made.
bool MakePrivateFolder(const QString& path);

} // namespace platform
