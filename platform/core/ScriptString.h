#pragma once
#include <QString>

namespace platform {

// text as a script's string literal, quotes included: JSON's escaping, and the two line
// separators JSON leaves raw, at which older script engines end a string.
QString ScriptString(const QString& text);

} // namespace platform
