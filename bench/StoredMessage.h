#pragma once
// The messages the store benchmarks fill their stores with.
#include "clUtils.h"

#include <QByteArray>

// A message of about 5 KB (about 20 KB with 270 body lines): a header and 72-character body
// lines, a few of them 8-bit.
inline TclLines MakeStoredMessage(int n, int bodyLines = 66) {
    TclLines lines{QByteArray("From: Sender ") + QByteArray::number(n) + " <s@example.org>",
                   "To: r@example.org",
                   "Subject: Message number " + QByteArray::number(n),
                   "Date: Sat, 12 Dec 2026 10:00:00 +0000",
                   "MIME-Version: 1.0",
                   "Content-Type: text/plain; charset=iso-8859-1",
                   ""};
    for (int i = 0; i < bodyLines; ++i) {
        QByteArray line(72, char('a' + i % 26));
        if (i % 9 == 0)
            line[10] = char(0xE9);
        lines.append(line);
    }
    return lines;
}
