/*
 * Feeds retrieved message bytes to a message sink as lines, holds the shared SASL settings, turns
 * parser failures into errors that name the message number, and builds the CRAM-MD5 answer.
 */
#include "clMC.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

void TclMailMessageSink::SetMessageBytes(const QByteArray& ABytes) {
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    TclLines lines;
    LoadLinesFromStream(lines, &buffer);
    SetMessageSource(lines);
}

TclCustomMail::TclCustomMail(QObject* AOwner) : TclTcpCommandClient(AOwner) {}

void TclCustomMail::SetMailMessage(TclMailMessageSink* Value) {
    // QPointer clears itself when the message is destroyed: no notification to undo.
    FMailMessage = Value;
}

void TclCustomMail::SetUseSasl(bool Value) {
    // Changes are announced only when the value differs, so setting the same value again triggers
    // no DoChanged.
    if (FUseSasl != Value) {
        FUseSasl = Value;
        DoChanged();
    }
}

void TclCustomMail::SetSaslOnly(bool Value) {
    if (FSaslOnly != Value) {
        FSaslOnly = Value;
        DoChanged();
    }
}

void TclCustomMail::ParseRetrieved(TclMailMessageSink* AMessage, const QByteArray& ABytes,
                                   int AMessageNumber) {
    if (!AMessage)
        return;
    auto fail = [AMessageNumber](const QString& AText, int ACode) {
        throw EclMessageParseError(QStringLiteral("Message %1 was retrieved but could not be "
                                                  "parsed: %2")
                                       .arg(AMessageNumber)
                                       .arg(AText),
                                   ACode);
    };
    try {
        AMessage->SetMessageBytes(ABytes);
    } catch (const EclException& e) {
        fail(e.Message(), e.ErrorCode());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()), 0);
    }
}

QByteArray CramMD5Answer(const QString& AUserName, const QString& APassword,
                         const QByteArray& AChallenge) {
    const QByteArray digest = QMessageAuthenticationCode::hash(
        AChallenge, TextToWireBytes(APassword), QCryptographicHash::Md5);
    // The MD5 digest is 16 bytes, so toHex yields 32 lower-case characters: user "bob" gives "bob
    // " followed by those 32.
    return TextToWireBytes(AUserName) + ' ' + digest.toHex();
}
