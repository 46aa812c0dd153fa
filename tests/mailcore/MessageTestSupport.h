#pragma once
// Helpers of the message tests: sources written as text with "\n" between lines, and a
// one-text description of a part tree for structural comparison.

#include "clMailMessage.h"
#include "core/ComponentStream.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

inline TclLines Source(QByteArrayView AText) {
    TclLines lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= AText.size(); ++i)
        if (i == AText.size() || AText[i] == '\n') {
            lines.append(AText.sliced(start, i - start).toByteArray());
            start = i + 1;
        }
    return lines;
}

inline QByteArray Joined(const TclLines& ALines) {
    QByteArray r;
    for (const QByteArray& l : ALines)
        r += l + "\r\n";
    return r;
}

inline TclLines Fixture(const char* AName) {
    QFile f(QStringLiteral(NORVALITH_SOURCE_DIR "/tests/fixtures/mail/") + QLatin1String(AName));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    TclLines lines;
    LoadLinesFromStream(lines, &f);
    return lines;
}

// Class, type, names, the encoding it is sent with and a digest of the data of every part,
// depth first.
inline QString Describe(const TclMessageBodies& ABodies) {
    QStringList out;
    for (const auto& p : ABodies) {
        QString d = p->ClassName() + QLatin1Char(' ') + p->ContentType().toLower();
        if (auto* multi = dynamic_cast<TclMultipartBody*>(p.get())) {
            d += QStringLiteral(" sub=") + multi->ContentSubType() + QStringLiteral(" {") +
                 Describe(multi->Bodies()) + QLatin1Char('}');
        } else {
            if (auto* text = dynamic_cast<TclTextBody*>(p.get()))
                d += QStringLiteral(" lines=") + text->Strings().join(QLatin1Char('|'));
            if (auto* att = dynamic_cast<TclAttachmentBody*>(p.get()))
                d += QStringLiteral(" name=") + att->SafeFileName() + QStringLiteral(" id=") +
                     att->ContentID();
            d += QStringLiteral(" enc=") + QString::number(p->BuildEncoding(p->GetData())) +
                 QStringLiteral(" data=") +
                 QString::fromLatin1(
                     QCryptographicHash::hash(p->GetData(), QCryptographicHash::Md5).toHex());
        }
        out.append(d);
    }
    return out.join(QStringLiteral("; "));
}

// A part list in its component stream form.
inline QByteArray StreamOf(const TclMessageBodies& ABodies) {
    QByteArray stream;
    platform::TWriter writer(stream);
    ABodies.WriteData(writer);
    return stream;
}

// Reads a part list from its component stream form; true when the list ended the stream.
inline bool ReadStream(TclMessageBodies& ABodies, const QByteArray& AStream) {
    platform::TReader reader(AStream);
    ABodies.ReadData(reader);
    return reader.AtEnd();
}
