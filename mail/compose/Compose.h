#pragma once
// Compose and send: what the commands of the editor page share with their tests.

#include <QString>
#include <QStringList>

// The attachment entries of the outgoing attachment list: from the start of each line up to the
// first ";" at or after it (an entry runs over a line end when its line has no ";"); the rest of
// the line after that ";" is skipped. The scan ends at the first line that has no ";" after it.
QStringList ScanAttachmentEntries(const QString& AText);

// Removes from ATempFolder the private send folders of this user's programs that no longer run
// (left by a program that was killed while it sent); a folder of a running program is kept.
void RemoveLeftoverSendFolders(const QString& ATempFolder);

// The date and time a new or replied body starts with: the short date and the long time, the
// time left out when it is exactly midnight.
QString ComposeDateText();
