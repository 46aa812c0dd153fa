#pragma once
#include <QString>

// The text a named character reference of HTML stands for ("eacute" gives "\u00e9"); null for
// a name HTML does not define. Names are case-sensitive and given without "&" and ";".
QString HtmlEntity(QStringView name);
