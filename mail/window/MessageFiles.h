#pragma once
// Message files (".eml"): a stored message's lines written and read as raw bytes.

#include "clUtils.h"

#include <QString>

// The file name offered when a message is saved: its subject made a valid file name ("Message"
// when the subject is empty), then "." and the extension (none when the extension is empty).
QString ProposedSaveName(const QString& subject, const QString& extension);

// Writes the lines, each followed by CR LF, whole or not at all.
void SaveMessageFile(const QString& fileName, const TclLines& lines);
// The file's lines, cut at CR LF, CR or LF. The bytes are kept as they are; a UTF-16 file
// (marked by its byte-order mark) is read as text, and a UTF-8 mark is dropped.
TclLines LoadMessageFile(const QString& fileName);
