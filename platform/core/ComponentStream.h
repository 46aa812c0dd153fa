#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <stdexcept>

namespace platform {

// The tags of the component stream format (little-endian numbers, length-prefixed texts).
enum class TValueType : quint8 {
    vaNull = 0x00, // end of a list
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaString = 0x06, // 1-byte length, 8-bit bytes
    vaIdent = 0x07,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaLString = 0x0C, // 4-byte length, 8-bit bytes
    vaCollection = 0x0E,
    vaWString = 0x12,    // 4-byte count of UTF-16 units, UTF-16LE
    vaUTF8String = 0x14, // 4-byte length, UTF-8
};

// A stream that is damaged, truncated or holds a value of the wrong kind.
class EReadError : public std::runtime_error {
public:
    explicit EReadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Writes values in the component stream format to a byte buffer.
class TWriter {
public:
    explicit TWriter(QByteArray& out) : FOut(out) {}

    void WriteSignature();            // "TPF0"
    void WriteName(QStringView name); // length byte and UTF-8; a name holds at most 255 bytes
    void WriteValue(TValueType type) { FOut.append(char(type)); }
    void WriteListBegin() { WriteValue(TValueType::vaList); }
    void WriteListEnd() { WriteValue(TValueType::vaNull); }
    void WriteInteger(qint32 value); // the smallest of the three integer tags
    void WriteBoolean(bool value) { WriteValue(value ? TValueType::vaTrue : TValueType::vaFalse); }
    void WriteIdent(QStringView ident);
    // A text with the tag its content calls for: UTF-16 when UTF-8 would not be shorter,
    // UTF-8 for other non-ASCII text, 8-bit for ASCII (long or short form).
    void WriteString(QStringView text);
    // The same for bytes taken as Latin-1 characters (one character per byte), without
    // building the text first; reads back to the same bytes with TReader::ReadLatin1.
    void WriteLatin1(QByteArrayView bytes);

private:
    static TValueType textTag(qsizetype n, qsizetype b);
    // Writes a text's tag and length and makes room for its bytes.
    char* putText(TValueType tag, qsizetype length, qsizetype bytes);
    void putUInt32(quint32 v);
    QByteArray& FOut;
};

// Reads values of the component stream format. Every read checks the bounds: a truncated
// or damaged stream raises EReadError, never reads past the end.
class TReader {
public:
    TReader(const char* data, qsizetype size) : FData(data), FSize(size) {}
    explicit TReader(QByteArrayView bytes) : TReader(bytes.data(), bytes.size()) {}
    // Over a buffer that owns its bytes, ReadLatin1Shared hands out pieces of it.
    explicit TReader(const QByteArray& bytes) : TReader(bytes.constData(), bytes.size()) {
        if (bytes.capacity() > 0) // raw data has none: pieces of it could outlive it
            FBuffer = &bytes;
    }

    qsizetype Position() const { return FPos; }
    qsizetype Size() const { return FSize; }
    bool AtEnd() const { return FPos >= FSize; }

    // The signature "TPF0", and the optional flag byte (0xF0 or above) after it.
    void ReadSignature();
    quint8 ReadByte();
    TValueType NextValue() const; // without consuming it
    TValueType ReadValue();
    bool EndOfList() const { return NextValue() == TValueType::vaNull; }
    void ReadListBegin() { CheckValue(TValueType::vaList); }
    void ReadListEnd() { CheckValue(TValueType::vaNull); }
    void CheckValue(TValueType expected);

    QString ReadName();
    qint32 ReadInteger();
    bool ReadBoolean();
    QString ReadIdent();
    QString ReadString(); // any of the four text tags
    // A text read back as Latin-1 bytes; false (and nothing consumed) when it holds a
    // character above U+00FF, which the caller then reads with ReadString.
    bool ReadLatin1(QByteArray& bytes);
    // The same, but an 8-bit text comes out as a piece of the reader's buffer that shares it
    // (no copy; the piece keeps the whole buffer alive). UTF-16 and UTF-8 texts, and every
    // text of a reader made over raw data, are converted as ReadLatin1 does.
    bool ReadLatin1Shared(QByteArray& bytes);
    // Skips one value with everything nested in it; lists nested deeper than MaxNesting
    // are damage.
    void SkipValue();
    static constexpr size_t MaxNesting = 256;
    // A level a recursive reader (a list that holds lists of its kind) is in while this lives.
    // More than limit levels within one another are damage: the read fails before the
    // recursion can exhaust the stack.
    class TLevel {
    public:
        TLevel(TReader& reader, size_t limit);
        ~TLevel() { --FReader.FLevels; }
        TLevel(const TLevel&) = delete;
        TLevel& operator=(const TLevel&) = delete;

    private:
        TReader& FReader;
    };
    // A stream that goes on after its last value is damaged (a file of zeros, say).
    void CheckEnd();

private:
    const char* need(qsizetype n); // the next n bytes, or EReadError
    quint32 getUInt32();
    [[noreturn]] void fail(const QString& what) const;

    bool readLatin1(QByteArray& bytes, bool share);

    const QByteArray* FBuffer = nullptr; // the owner of FData, when known
    const char* FData;
    qsizetype FSize;
    qsizetype FPos = 0;
    size_t FLevels = 0; // TLevel objects alive
};

} // namespace platform
