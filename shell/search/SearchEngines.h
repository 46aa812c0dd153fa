#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The search group's engines: the items of the engine box, the name table whose positions are
// the engine codes, and the address each engine builds from a query.

// Code of the entry that marks the text in the current page instead of opening an address.
inline constexpr int CurrentPageCode = 21;

// The 47 items of the engine box, in order (separators are items of fifteen asterisks).
QStringList SearchEngineBoxItems();
// The 48 names whose positions are the engine codes (separators are a single "*").
QStringList SearchEngineNames();

// Letters, digits, "-", ".", "_" and "~" stay; every other byte becomes "%XX" (upper case).
QString PercentEncode(const QByteArray& text);
// Position of the first name equal to name, ASCII letters compared without case; -1 for none.
int FindNameIndex(const QString& name, const QStringList& names);
// The engine code of an engine box text; separators and unknown texts give 0.
int GetSearchEngineCode(const QString& name);
QString JoinSearchUrl(const QString& query, const QString& prefix);
QString SpacesToHyphens(const QString& text);
QString SpacesToPlus(const QString& text);

// The fixed parts of an engine's address: scheme, host, path and fixed query, then the text
// that follows the query.
struct SearchEngineAddress {
    QString Prefix;
    QString Suffix;
};
// The address table by engine code (48 rows; the separators' and "Current Page" rows empty).
const QList<SearchEngineAddress>& SearchEngineAddresses();

// The result address of a query with an engine code; empty for "Current Page".
QString BuildSearchAddress(int code, const QString& query);
