#pragma once
#include <QByteArray>

namespace platform {

// A piece of ABuffer that shares it (no copy): AFrom and ALength must lie inside it. The piece
// keeps the whole buffer alive, and is not followed by a NUL of its own. A piece changed later
// gets its own copy. A buffer that only refers to raw data gives a piece that refers to it too.
QByteArray SharedSlice(const QByteArray& ABuffer, qsizetype AFrom, qsizetype ALength);

} // namespace platform
