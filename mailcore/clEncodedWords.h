#pragma once
// TEMPORARY stand-in for the encoded-word routines until their own unit lands on main; the
// signatures are the agreed ones, the bodies only as much as the message model needs.

#include "clEncoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QByteArray EncodeHeaderText(const QString& AText, const QString& ACharSet,
                            TclEncodeMethod AEncoding, int ACharsPerLine);
QString DecodeHeaderText(QByteArrayView ARaw, const QString& ACharSet);
QByteArray EncodeMailbox(const QString& AMailbox, const QString& ACharSet,
                         TclEncodeMethod AEncoding, int ACharsPerLine);
QString DecodeMailbox(QByteArrayView ARaw, const QString& ACharSet);
bool SplitMailbox(const QString& AMailbox, QString& AName, QString& AEmail);
QString JoinMailbox(const QString& AName, const QString& AEmail);
TclEncodeMethod EncodingFromLetter(const QString& ALetter);
