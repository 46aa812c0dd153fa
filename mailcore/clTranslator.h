#pragma once
// Charset translation: text to and from the bytes of a named MIME charset, and 8-bit byte
// maps between a charset and the Windows code page of its script.

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

class TclTranslator {
public:
    TclTranslator() = delete;

    // The code page of a name of the charset table (any letter case), or 0 when the table
    // does not hold the name.
    static int CharSetToCodePage(QAnyStringView ACharSet);

    // Text to bytes. A name outside the table is tried with iconv; an empty or unknown one
    // gives UTF-8. "utf-16"/"utf-32" are written big-endian without a byte-order mark.
    // Characters the charset cannot hold become "?".
    static int GetByteCount(QStringView AText, QAnyStringView ACharSet);
    static QByteArray GetBytes(QStringView AText, QAnyStringView ACharSet);
    // Writes at most AByteCount bytes to ABytes; returns the number written.
    static int GetBytes(QStringView AText, char* ABytes, int AByteCount, QAnyStringView ACharSet);

    // Bytes to text. A name outside the table is tried with iconv; an empty or unknown one
    // (and "us-ascii" holding 8-bit bytes) decodes as UTF-8 when the bytes are valid UTF-8,
    // else as windows-1252. "utf-16"/"utf-32" honour a byte-order mark and default to
    // big-endian. Undefined bytes become U+FFFD. A final NUL character is left out.
    static QString GetString(const char* ABytes, int AIndex, int ACount, QAnyStringView ACharSet);
    static QString GetString(QByteArrayView ABytes, QAnyStringView ACharSet);

    // Whether the charset gives each byte a character of its own (an empty or unknown name
    // counts as one); false for UTF-8/16/32 and the multibyte Asian charsets.
    static bool IsSingleByteCharSet(QAnyStringView ACharSet);

    // The twelve names of the translation maps, in table order.
    static void GetSupportedCharSets(QStringList& ACharSets);

    // Windows code-page bytes to ACharSet (TranslateTo) and back (TranslateFrom) through the
    // named byte map; a name without a map copies the bytes. The stream forms translate the
    // whole source into the destination from its start, cut the destination to the result and
    // leave both positions where they were. The text forms treat each character as one byte
    // (Latin-1 identity).
    static void TranslateTo(QAnyStringView ACharSet, QIODevice* ASource, QIODevice* ADestination);
    static QByteArray TranslateTo(QAnyStringView ACharSet, QByteArrayView ASource);
    static QString TranslateTo(QAnyStringView ACharSet, QStringView ASource);
    static void TranslateFrom(QAnyStringView ACharSet, QIODevice* ASource, QIODevice* ADestination);
    static QByteArray TranslateFrom(QAnyStringView ACharSet, QByteArrayView ASource);
    static QString TranslateFrom(QAnyStringView ACharSet, QStringView ASource);

    // UTF-8 of 16-bit text: surrogate pairs become 4-byte sequences, a lone surrogate U+FFFD.
    static QByteArray TranslateToUtf8(QStringView ASource);
    // Text of UTF-8 bytes: 4-byte sequences become surrogate pairs; each malformed sequence
    // becomes one U+FFFD and the byte that broke it is decoded afresh.
    static QString TranslateFromUtf8(QByteArrayView ASource);
};
