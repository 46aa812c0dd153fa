#pragma once
// Content-transfer encodings: quoted-printable, base64, uuencoding and plain copy.
// All data is raw bytes (QByteArray/QIODevice); nothing passes through a text conversion.

#include "clUtils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <functional>

class QIODevice;

enum TclEncodeMethod : quint8 { cmNone, cmQuotedPrintable, cmBase64, cmUUEncode, cm8Bit };

class EclEncoderError : public EclException {
public:
    using EclException::EclException;
};

// Error codes of EclEncoderError.
constexpr int clErrInvalidBatchSize = -4;
constexpr int clErrUnsupportedFormat = -200;
inline const char* const clUnsupportedFormat = "Unsupported format.";
inline const char* const clWrongSymbols = "Wrong symbols in source stream.";
inline const char* const clInvalidBatchSize = "Invalid Batch Size";

using TclEncoderProgressEvent =
    std::function<void(QObject* Sender, qint64 ABytesProceed, qint64 ATotalBytes)>;

// One encoder runs one operation at a time (it carries base64 decoding state between
// batches); separate encoders are independent.
//
// Decoding is forgiving: base64 skips every byte outside its alphabet (RFC 2045 section 6.8),
// malformed quoted-printable escapes are copied as they stand, uuencoded lines shorter than
// their count yield zero bits for the missing symbols. Stream forms read from the source's
// position to its end and write at the destination's position.
class TclEncoder : public QObject {
public:
    explicit TclEncoder(QObject* AOwner = nullptr);

    TclEncodeMethod EncodeMethod() const { return FEncodeMethod; }
    void SetEncodeMethod(TclEncodeMethod AValue) { FEncodeMethod = AValue; }
    int CharsPerLine() const { return FCharsPerLine; }
    void SetCharsPerLine(int AValue) { FCharsPerLine = AValue; }
    // On: the encoder adds no line breaks of its own.
    bool SuppressCrlf() const { return FSuppressCrlf; }
    void SetSuppressCrlf(bool AValue) { FSuppressCrlf = AValue; }
    // Bytes per batch of base64 decoding; must be above 0.
    int BatchSize() const { return FBatchSize; }
    void SetBatchSize(int AValue) { FBatchSize = AValue; }

    TclEncoderProgressEvent OnProgress;

    // The line length actually used for the current method and CharsPerLine.
    int GetEffectiveLineLength() const;

    void Encode(QIODevice* ASource, QIODevice* ADestination);
    QByteArray Encode(QIODevice* ASource);
    QByteArray Encode(QByteArrayView ASource);
    void Decode(QIODevice* ASource, QIODevice* ADestination);
    void Decode(QByteArrayView ASource, QIODevice* ADestination);
    QByteArray Decode(QByteArrayView ASource);

    TclEncodeMethod GetPreferredEncoding(QByteArrayView ASource) const;
    TclEncodeMethod GetPreferredEncoding(QIODevice* ASource) const;

    // One-off forms with a temporary encoder of default settings.
    static QByteArray Encode(QByteArrayView ASource, TclEncodeMethod AMethod);
    static void Encode(QIODevice* ASource, QIODevice* ADestination, TclEncodeMethod AMethod);
    static QByteArray Encode(QIODevice* ASource, TclEncodeMethod AMethod);
    static QByteArray Decode(QByteArrayView ASource, TclEncodeMethod AMethod);
    static void Decode(QByteArrayView ASource, QIODevice* ADestination, TclEncodeMethod AMethod);
    static void Decode(QIODevice* ASource, QIODevice* ADestination, TclEncodeMethod AMethod);
    // The same without line breaks added by the encoder.
    static QByteArray EncodeToString(QIODevice* ASource, TclEncodeMethod AMethod);
    static QByteArray EncodeToString(QByteArrayView ASource, TclEncodeMethod AMethod);

protected:
    virtual void DoProgress(qint64 ABytesProceed, qint64 ATotalBytes);

private:
    void CheckMethod() const;
    // ABase and ATotal place the data within its stream for progress reports.
    QByteArray EncodeData(QByteArrayView AData, qint64 ABase, qint64 ATotal);
    QByteArray DecodeData(QByteArrayView AData, qint64 ABase, qint64 ATotal);
    QByteArray EncodeBase64(QByteArrayView AData);
    QByteArray EncodeQuotedPrintable(QByteArrayView AData);
    QByteArray EncodeUUE(QByteArrayView AData);
    void DecodeBase64(QByteArrayView ABatch, QByteArray& AOut);
    QByteArray DecodeQuotedPrintable(QByteArrayView AData);
    QByteArray DecodeUUE(QByteArrayView AData);

    TclEncodeMethod FEncodeMethod = cmBase64;
    int FCharsPerLine = 76;
    bool FSuppressCrlf = false;
    int FBatchSize = 8192;
    quint8 FBase64Pos = 0; // position of the next symbol within its group of four
    quint8 FBase64Val = 0; // bits carried into the next decoded byte
};
