// TEMPORARY stand-in: see clEncodedWords.h.
#include "clEncodedWords.h"

#include "clEmailAddress.h"
#include "clTranslator.h"

namespace {
bool PlainAscii(QByteArrayView b, int lineLength) {
    int run = 0;
    for (char c : b) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 127 || (u < 32 && u != '\t'))
            return false;
        if (++run > lineLength)
            return false;
    }
    return true;
}
} // namespace

QByteArray EncodeHeaderText(const QString& AText, const QString& ACharSet,
                            TclEncodeMethod AEncoding, int ACharsPerLine) {
    if (AText.isEmpty())
        return QByteArray();
    const QByteArray bytes = TclTranslator::GetBytes(AText, ACharSet);
    if (AEncoding == cmUUEncode || (AEncoding == cmNone && PlainAscii(bytes, ACharsPerLine)))
        return bytes;
    const QByteArray cs = ACharSet.isEmpty() ? QByteArray("utf-8") : ACharSet.toLatin1();
    QByteArray out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype n = std::min<qsizetype>(45, bytes.size() - at);
        while (at + n < bytes.size() && (static_cast<unsigned char>(bytes[at + n]) & 0xC0) == 0x80)
            --n; // never split a UTF-8 sequence
        if (n <= 0)
            n = std::min<qsizetype>(45, bytes.size() - at);
        if (!out.isEmpty())
            out += "\r\n";
        out += "=?" + cs + "?B?" + bytes.mid(at, n).toBase64() + "?=";
        at += n;
    }
    return out;
}

QString DecodeHeaderText(QByteArrayView ARaw, const QString& ACharSet) {
    QString out;
    QByteArray pending, pendingCs;
    qsizetype at = 0, lastWordEnd = -1;
    auto flush = [&] {
        if (!pending.isEmpty())
            out += TclTranslator::GetString(pending, QString::fromLatin1(pendingCs));
        pending.clear();
    };
    while (at < ARaw.size()) {
        const qsizetype p = ARaw.indexOf("=?", at);
        qsizetype q1 = p < 0 ? -1 : ARaw.indexOf('?', p + 2);
        qsizetype q2 = q1 < 0 ? -1 : ARaw.indexOf('?', q1 + 1);
        qsizetype q3 = q2 < 0 ? -1 : ARaw.indexOf("?=", q2 + 1);
        if (p < 0 || q1 < 0 || q2 != q1 + 2 || q3 < 0) {
            flush();
            out += TclTranslator::GetString(ARaw.sliced(at), ACharSet);
            return out;
        }
        const QByteArrayView between = ARaw.sliced(at, p - at);
        const bool blank = lastWordEnd == at && between.trimmed().isEmpty();
        if (!blank) {
            flush();
            out += TclTranslator::GetString(between, ACharSet);
        }
        const QByteArray cs = ARaw.sliced(p + 2, q1 - p - 2).toByteArray();
        const TclEncodeMethod m = EncodingFromLetter(QString(QChar(ARaw[q1 + 1])));
        QByteArray text = ARaw.sliced(q2 + 1, q3 - q2 - 1).toByteArray();
        if (m == cmNone) {
            flush();
            out += TclTranslator::GetString(ARaw.sliced(p, q3 + 2 - p), ACharSet);
        } else {
            if (m == cmQuotedPrintable)
                text.replace('_', ' ');
            if (cs.compare(pendingCs, Qt::CaseInsensitive) != 0)
                flush();
            pendingCs = cs;
            pending += TclEncoder::Decode(text, m);
        }
        at = lastWordEnd = q3 + 2;
    }
    flush();
    return out;
}

bool SplitMailbox(const QString& AMailbox, QString& AName, QString& AEmail) {
    const TclEmailAddressItem item(AMailbox);
    AEmail = item.Email();
    AName = item.Name();
    if (AName.isEmpty()) {
        AName = AEmail;
        return false;
    }
    return true;
}

QString JoinMailbox(const QString& AName, const QString& AEmail) {
    return TclEmailAddressItem(AEmail, AName).FullAddress();
}

QByteArray EncodeMailbox(const QString& AMailbox, const QString& ACharSet,
                         TclEncodeMethod AEncoding, int ACharsPerLine) {
    QString name, email;
    if (!SplitMailbox(AMailbox, name, email))
        return AMailbox.toUtf8();
    return JoinMailbox(
               QString::fromLatin1(EncodeHeaderText(name, ACharSet, AEncoding, ACharsPerLine)),
               email)
        .toUtf8();
}

QString DecodeMailbox(QByteArrayView ARaw, const QString& ACharSet) {
    const QString text = DecodeHeaderText(ARaw, ACharSet);
    QString name, email;
    if (SplitMailbox(text, name, email) && !email.isEmpty())
        return JoinMailbox(name, email);
    return text;
}

TclEncodeMethod EncodingFromLetter(const QString& ALetter) {
    if (ALetter.compare(QLatin1StringView("B"), Qt::CaseInsensitive) == 0)
        return cmBase64;
    if (ALetter.compare(QLatin1StringView("Q"), Qt::CaseInsensitive) == 0)
        return cmQuotedPrintable;
    return cmNone;
}
