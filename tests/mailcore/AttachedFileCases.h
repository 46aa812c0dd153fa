#pragma once
// Files that a sent message must give back as their bytes exactly, whatever a receiver does with
// text line breaks: shared by the message builder's tests and the send to a real SMTP server.
#include <QByteArray>
#include <QList>

struct AttachedFileCase {
    const char* name;
    QByteArray bytes;
};

inline QList<AttachedFileCase> AttachedFileCases() {
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    return {
        {"lf.txt", "line one\nline two\n"},
        {"crlf.txt", "line one\r\nline two\r\n"},
        {"latin.txt", "caf\xE9 cr\xE8me\r\nna\xEFve  \r\n"},
        {"mixed.dat", "mostly text \t\r\nbut one\x01 control byte\r\n"},
        {"binary.bin", all + all},
        {"open.txt", "first\r\nlast"},
        {"long.txt", QByteArray(3000, 'x') + "\r\nshort\r\n"},
        {"empty.txt", ""},
    };
}
