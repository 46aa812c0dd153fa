#pragma once
// Small routines shared by the message model's parser, builder and parts (not a public API).

#include "clEncoder.h"
#include "clUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TclMailMessage;

namespace clMessageHelpers {

// Raw header bytes as text: the Latin-1 identity.
inline QString Latin1(QByteArrayView ABytes) {
    return QString::fromLatin1(ABytes);
}

// Raw header text back to bytes: the Latin-1 identity, or UTF-8 for text it cannot hold.
QByteArray HeaderBytes(const QString& AText);

inline QByteArray FieldValue(const TclLines& ASource, const TclFieldIndex& AIndex,
                             const char* AName) {
    return GetHeaderFieldValue(ASource, AIndex, AName);
}

// A field's own value, before its parameters.
inline QByteArray MainValue(QByteArrayView AValue) {
    return GetHeaderFieldParam(AValue, QByteArrayView());
}

// A part's content type from its Content-Type value: the main value, ADefault when there is
// none, and "text/plain" for a bare "text" (RFC 2045).
QString PartContentType(QByteArrayView AFieldValue, const QString& ADefault);

// A file name taken from a message: its last path component ("/", "\" or ":"), made valid. A
// name of dots and blanks only names nothing (empty).
QString SafeName(const QString& AName);

// A file name as the parameter AParam ("name", "filename"): quoted, as encoded words when it
// needs them (what older readers know), and beside it in the RFC 2231 form, UTF-8 and never cut
// by a line length. Nothing for an empty name.
void AddNameParams(QList<QByteArray>& AItems, const char* AParam, const QString& APlainName,
                   const TclMailMessage* AMessage);

// A text part's Content-Type (its charset and its file name when it has them) and, for a named
// text, a Content-Disposition that names the file too (ADisposition, else "inline").
void AppendTextTypeFields(TclLines& ASource, const QString& AType, const QString& ACharSet,
                          const QString& APlainName, const QString& ADisposition,
                          const TclMailMessage* AMessage);

// Extra-field lines go out as they are, except that a line break inside one always starts a
// continuation line: no value can start a header line of its own.
void AppendExtraFields(TclLines& ASource, const TclLines& AFields);

// A Content-Transfer-Encoding value (trimmed, any letter case): quoted-printable and base64
// decode; the identity names ("7bit", "8bit", "binary") and none give cmNone; anything else
// gives cmNone with AKnown false, as data nobody can decode.
TclEncodeMethod TransferEncoding(QByteArrayView AValue, bool& AKnown);

// Sets a flag for a scope (reset also when the scope is left by an error).
class FlagScope {
public:
    explicit FlagScope(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    ~FlagScope() { FFlag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& FFlag;
};

} // namespace clMessageHelpers
