#pragma once
// Header text and encoded words (RFC 2047): a subject, a display name or a file name turned
// into header bytes and back, and mailboxes whose display names are encoded or decoded.

#include "clEncoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class TclEmailAddressItem;

// The header bytes of a text: the text's bytes in the charset when it needs no encoding
// (method cmNone and the preferred encoding finds none), else encoded words joined by CR LF,
// each at most 75 characters and never splitting a character. Text the charset cannot hold
// is encoded in UTF-8 instead of being lost. cmUUEncode gives the charset bytes unencoded.
QByteArray EncodeHeaderText(const QString& AText, const QString& ACharSet,
                            TclEncodeMethod AEncoding, int ACharsPerLine);

// The text of header bytes: encoded words decoded (adjacent words joined, the blanks between
// them dropped, bytes of adjacent words in one charset decoded together); raw 8-bit text in
// the charset, else as UTF-8 when valid, else windows-1252. A broken word stays as it came.
QString DecodeHeaderText(QByteArrayView ARaw, const QString& ACharSet);

// A parameter's text (a file name): its RFC 2231 form decoded in the charset it names (the
// header's ACharSet when it names none), else the plain form with its encoded words decoded.
QString DecodeHeaderParam(QByteArrayView AValue, QByteArrayView AName, const QString& ACharSet);
// The RFC 2231 form of a parameter: UTF-8, percent-encoded, in numbered sections
// short enough for a header line each («name*0*=utf-8''...», «name*1*=...»), or one
// «name*=utf-8''...» when it fits. None when the plain quoted form carries the text exactly
// (short printable ASCII without quotes or backslashes).
QList<QByteArray> EncodeHeaderParam(QByteArrayView AName, const QString& AText);
// A mailbox with its display name encoded or decoded; the address is left as it is.
QByteArray EncodeMailbox(const QString& AMailbox, const QString& ACharSet,
                         TclEncodeMethod AEncoding, int ACharsPerLine);
QString DecodeMailbox(QByteArrayView ARaw, const QString& ACharSet);
// The item SetFullAddress(DecodeMailbox(ARaw, ACharSet)) gives, the bytes read once.
void DecodeMailboxInto(QByteArrayView ARaw, const QString& ACharSet, TclEmailAddressItem& AItem);

// Name and address of a mailbox text; false (and the address as the name) when it has no name.
bool SplitMailbox(const QString& AMailbox, QString& AName, QString& AEmail);
QString JoinMailbox(const QString& AName, const QString& AEmail);

// "B"/"b" base64, "Q"/"q" quoted-printable, anything else cmNone.
TclEncodeMethod EncodingFromLetter(QStringView ALetter);
