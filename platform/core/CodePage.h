#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>

namespace platform {

// A converter between text and the bytes of a Windows code page (by its identifier) or of any
// charset iconv knows by name. Bytes a code page does not define decode to U+FFFD; characters
// it cannot hold encode to "?"; nothing aborts, and the converter is always flushed, so a code
// page that holds back a character for composing (1255, 1258) loses nothing at the end.
// Single-byte code pages run through 256-entry tables; UTF-8/16/32 through Qt's codecs.
// Code page 1252 decodes its five unassigned bytes to the C1 controls of the same value, as
// Windows does, so that every byte survives a decode and encode.
// Copies are cheap and can be used from any thread.
class CodePage {
public:
    CodePage() = default;

    // An invalid converter when the identifier or name is unknown.
    static CodePage FromId(int AId);
    static CodePage FromName(QByteArrayView AName);
    // The iconv name for a Windows code-page identifier, or nullptr.
    static const char* IconvName(int AId);

    bool IsValid() const { return d != nullptr; }
    int Id() const; // 0 when made from a name outside the identifier table
    QByteArray Name() const;
    bool IsSingleByte() const;

    QString Decode(const char* AData, qsizetype ASize) const;
    QString Decode(QByteArrayView ABytes) const { return Decode(ABytes.data(), ABytes.size()); }
    QByteArray Encode(QStringView AText) const;

    // For a single-byte code page: the character of each byte (U+FFFD when undefined).
    const char16_t* DecodeTable() const;

    struct Data;

private:
    explicit CodePage(std::shared_ptr<const Data> AData) : d(std::move(AData)) {}
    std::shared_ptr<const Data> d;
};

} // namespace platform
