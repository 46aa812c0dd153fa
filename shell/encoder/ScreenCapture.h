#pragma once
#include <QString>

class QImage;

// The name the capture proposes: the work folder, a separator when it has none at its end, and
// "ScreenDump.bmp".
QString ScreenDumpFileName(const QString& workFolder);

// Writes the picture as a Windows bitmap file, whole or not at all; a failure raises an error
// that names the file and the reason.
void SaveBitmapFile(const QImage& image, const QString& fileName);
