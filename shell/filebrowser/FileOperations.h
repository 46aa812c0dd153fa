#pragma once
#include <QString>

namespace filebrowser {

// A byte count as the file browser writes sizes ("1.5 KB").
QString SizeText(qint64 bytes);

} // namespace filebrowser
