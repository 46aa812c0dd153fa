#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace filebrowser {

// Copies files and folders into a folder, with a progress window: a folder goes in with all it
// holds, into a folder of the same name that may exist already. Each file that exists at the
// target is asked about (replace, skip, or stop everything); a replaced file is written whole or
// not at all. A folder is never copied into itself or below itself, and a failure names the
// file and the reason; the rest goes on. Returns the number of files copied.
int CopyPaths(const QStringList& sources, const QString& destination, QWidget* parent);

// Moves files and folders to the trash (never deleting them outright). A failure names the
// path and the reason; the rest goes on. Returns the number moved.
int MoveToTrash(const QStringList& paths);

// A byte count as the file browser writes sizes ("1.5 KB").
QString SizeText(qint64 bytes);

} // namespace filebrowser
