#!/usr/bin/python3
"""Writes a corpus of typical mail, made with Python's own email package rather than by the
message model under test: 2,000 messages of 2-40 KB, each ended by CR LF per line, one file per
message (0000.eml ...). Many mailboxes with display names (plain, quoted, encoded words in
several charsets, B and Q), multipart/alternative bodies, attachments in base64 and
quoted-printable, nested multiparts. The same seed gives the same bytes.

    make_email_corpus.py OUTPUT_DIR [--count N] [--seed S]
"""

import argparse
import os
import random
import sys
from email import charset as email_charset
from email import encoders
from email.generator import BytesGenerator
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.policy import compat32
from email.utils import format_datetime, formataddr, make_msgid
import datetime
import io

# Names per charset: each charset's own letters, so encoded words really need it.
NAMES = {
    "utf-8": ["Jürgen Groß", "Zoë Brontë", "Łukasz Żółć", "Дмитрий Смирнов", "山田 太郎",
              "Ana María González", "Søren Kierkegaard", "Ελένη Παπαδοπούλου", "José Núñez"],
    "iso-8859-1": ["François Lefèvre", "Jürgen Müller", "Ana María Gómez", "Åsa Öberg",
                   "Inês Conceição"],
    "iso-8859-15": ["Chloé Dubœuf", "Ørjan Nøkleby", "Renée Fleuriet"],
    "iso-8859-2": ["Łukasz Wróbel", "Tomáš Dvořák", "Zsófia Kovács", "Ştefan Ţurcanu"],
    "windows-1252": ["Frédéric Chopin", "Hélène Cixous", "Bjørn Dæhlie"],
    "windows-1251": ["Иван Петров", "Ольга Кузнецова", "Сергей Иванов"],
    "koi8-r": ["Наталья Соколова", "Михаил Попов"],
    "iso-8859-7": ["Νίκος Γεωργίου", "Μαρία Ιωάννου"],
    "iso-2022-jp": ["鈴木 一郎", "佐藤 花子"],
}
ASCII_NAMES = ["John Doe", "Doe, John", "Mary O'Brien", "Support Team", "A. N. Other",
               "Lee", "Dr. Jane Smith (Lab)", "Postmaster", "Kim \"KJ\" Jones"]
DOMAINS = ["example.org", "example.net", "mail.example.com", "lists.example.org",
           "xn--bcher-kva.example"]
WORDS = {
    "us-ascii": "the of and to in message please find attached report meeting next week "
                "thanks regards project update review draft final numbers".split(),
    "utf-8": "über Straße Käse naïve café résumé Grüße Ärger déjà vu Zürich сообщение "
             "письмо данные 報告 会議 ημέρα".split(),
    "iso-8859-1": "été déjà Grüße Ärger Zürich café naïve señor mañana".split(),
    "iso-8859-2": "žluťoučký kůň úpěl ďábelské ódy zażółć gęślą jaźń".split(),
    "windows-1251": "привет сообщение письмо данные отчёт встреча".split(),
    "koi8-r": "привет сообщение письмо данные встреча".split(),
}
SUBJECTS = {
    "us-ascii": ["Re: Quarterly numbers", "Meeting notes", "Fwd: Draft for review",
                 "Invoice 2021-07", "[list] Weekly digest"],
    "utf-8": ["Re: Käse und Brot für alle", "Отчёт за неделю", "会議の議事録", "Grüße aus Zürich"],
    "iso-8859-1": ["Réunion de l'équipe", "Grüße aus München"],
    "iso-8859-2": ["Zápis z porady", "Sprawozdanie miesięczne"],
    "windows-1251": ["Отчёт за месяц"],
    "koi8-r": ["Привет из Москвы"],
}


def text_for(rng, charset, size):
    words = WORDS.get(charset, []) + WORDS["us-ascii"] * 3
    out, line = [], []
    n = 0
    while n < size:
        w = rng.choice(words)
        line.append(w)
        n += len(w) + 1
        if sum(len(x) + 1 for x in line) > 66:
            out.append(" ".join(line))
            line = []
    out.append(" ".join(line))
    return "\n".join(out) + "\n"


def local_part(rng, name):
    base = "".join(c for c in name.lower() if c.isascii() and c.isalnum()) or "user"
    return base[:12] + str(rng.randrange(1000))


def mailbox(rng):
    kind = rng.random()
    domain = rng.choice(DOMAINS)
    if kind < 0.12:
        return "%s@%s" % (local_part(rng, "x"), domain)  # no display name
    if kind < 0.35:
        name = rng.choice(ASCII_NAMES)
        return formataddr((name, "%s@%s" % (local_part(rng, name), domain)))
    charset = rng.choice(list(NAMES))
    name = rng.choice(NAMES[charset])
    addr = "%s@%s" % (local_part(rng, name), domain)
    if charset == "iso-2022-jp":
        return formataddr((name, addr), charset=charset)
    # Q or B: the encoding the charset prefers, or the other one by chance.
    cs = email_charset.Charset(charset)
    if rng.random() < 0.5:
        cs.header_encoding = email_charset.QP if rng.random() < 0.5 else email_charset.BASE64
    return formataddr((name, addr), charset=cs)


def address_list(rng, count):
    return ", ".join(mailbox(rng) for _ in range(count))


def subject(rng, number):
    charset = rng.choice(list(SUBJECTS))
    text = rng.choice(SUBJECTS[charset]) + " #" + str(number)
    if charset == "us-ascii":
        return text
    return Header(text, charset).encode()


def text_part(rng, subtype, body_charset, size):
    text = text_for(rng, body_charset if body_charset in WORDS else "utf-8", size)
    if subtype == "html":
        text = "<html><body><p>" + text.replace("\n\n", "</p><p>") + "</p></body></html>\n"
    cs = email_charset.Charset(body_charset)
    # Bodies in quoted-printable or base64, whichever this message draws.
    cs.body_encoding = email_charset.QP if rng.random() < 0.7 else email_charset.BASE64
    return MIMEText(text, subtype, cs)


def boundary(rng):
    # The package draws boundaries from the global generator: drawn here, from the seed.
    return "===============%019d==" % rng.getrandbits(60)


def alternative(rng, body_charset, size):
    alt = MIMEMultipart("alternative", boundary(rng))
    alt.attach(text_part(rng, "plain", body_charset, size))
    alt.attach(text_part(rng, "html", body_charset, size))
    return alt


def attachment(rng, budget):
    size = rng.randrange(200, max(400, budget))
    kind = rng.random()
    if kind < 0.55:
        data = bytes(rng.getrandbits(8) for _ in range(size))
        part = MIMEApplication(data, "octet-stream" if kind < 0.3 else "pdf")
        fname = "scan%d.pdf" % rng.randrange(1000)
    elif kind < 0.8:
        # A text file in quoted-printable.
        part = MIMEBase("text", "csv", charset="iso-8859-1")
        rows = ["%d;%s;%0.2f" % (i, rng.choice(WORDS["iso-8859-1"]), rng.random() * 1000)
                for i in range(size // 24 + 1)]
        part.set_payload(("\n".join(rows) + "\n").encode("iso-8859-1"))
        encoders.encode_quopri(part)
        fname = "Übersicht %d.csv" % rng.randrange(100)
    else:
        # Binary data in quoted-printable, as some senders write it.
        data = bytes(rng.choice(b"abcdefgh \t\n=\x00\xff\x80") for _ in range(size))
        part = MIMEBase("application", "octet-stream")
        part.set_payload(data)
        encoders.encode_quopri(part)
        fname = "data%d.bin" % rng.randrange(1000)
    if fname.isascii():
        part.add_header("Content-Disposition", "attachment", filename=fname)
    else:
        part.add_header("Content-Disposition", "attachment", filename=("utf-8", "", fname))
    return part, size


def message(rng, number):
    target = rng.randrange(2 * 1024, 38 * 1024)
    body_charset = rng.choice(["utf-8", "utf-8", "iso-8859-1", "iso-8859-2", "windows-1251",
                               "koi8-r", "us-ascii"])
    shape = rng.random()
    text_size = max(300, int(target * rng.uniform(0.15, 0.45)))
    if shape < 0.2:
        root = text_part(rng, "plain", body_charset, text_size)
    elif shape < 0.45:
        root = alternative(rng, body_charset, text_size)
    else:
        root = MIMEMultipart("mixed", boundary(rng))
        if shape < 0.75:
            root.attach(alternative(rng, body_charset, text_size))
        else:
            # Nested: an alternative whose HTML side is a related with an inline image.
            alt = MIMEMultipart("alternative", boundary(rng))
            alt.attach(text_part(rng, "plain", body_charset, text_size))
            related = MIMEMultipart("related", boundary(rng))
            related.attach(text_part(rng, "html", body_charset, text_size))
            image = MIMEBase("image", "png")
            image.set_payload(bytes(rng.getrandbits(8) for _ in range(rng.randrange(300, 3000))))
            encoders.encode_base64(image)
            image.add_header("Content-ID", "<img%d@example.org>" % number)
            image.add_header("Content-Disposition", "inline", filename="logo.png")
            related.attach(image)
            alt.attach(related)
            root.attach(alt)
        budget = target - 2 * text_size
        for _ in range(rng.randrange(1, 4)):
            if budget < 600:
                break
            part, used = attachment(rng, min(budget, 14 * 1024))
            root.attach(part)
            budget -= used * 4 // 3
    # The envelope and address fields first, the MIME fields last, as mail usually comes.
    mime = [(k, v) for k, v in root.items()]
    for k, _ in mime:
        del root[k]
    root["Return-Path"] = "<bounce-%d@lists.example.org>" % number
    root["Received"] = ("from mx%d.example.net (mx.example.net [192.0.2.%d])\n\tby "
                        "mail.example.org with ESMTPS id %08x;\n\t%s" %
                        (number, number % 250, rng.getrandbits(32),
                         format_datetime(datetime.datetime(2021, 7, 6, 9, 5, 3,
                                                           tzinfo=datetime.timezone.utc))))
    root["Message-ID"] = "<%d.%08x@example.net>" % (number, rng.getrandbits(32))
    root["From"] = mailbox(rng)
    root["To"] = address_list(rng, rng.randrange(1, 9))
    if rng.random() < 0.6:
        root["Cc"] = address_list(rng, rng.randrange(1, 12))
    if rng.random() < 0.3:
        root["Reply-To"] = mailbox(rng)
    root["Subject"] = subject(rng, number)
    root["Date"] = format_datetime(datetime.datetime(2021, 7, 6, 9, 5, 3) +
                                   datetime.timedelta(minutes=number),
                                   usegmt=False).replace("-0000", "+0200")
    if rng.random() < 0.5:
        root["References"] = " ".join("<%08x@example.net>" % rng.getrandbits(32)
                                      for _ in range(rng.randrange(1, 6)))
    root["X-Mailer"] = "Example Mail 2.%d" % (number % 10)
    if "MIME-Version" not in root:
        root["MIME-Version"] = "1.0"
    for k, v in mime:
        if k != "MIME-Version":
            root[k] = v
    out = io.BytesIO()
    BytesGenerator(out, policy=compat32.clone(linesep="\r\n", max_line_length=78)).flatten(root)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20210706)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.output, exist_ok=True)
    sizes = []
    for i in range(args.count):
        data = message(rng, i)
        while not 2 * 1024 <= len(data) <= 40 * 1024:
            data = message(rng, i)
        sizes.append(len(data))
        with open(os.path.join(args.output, "%04d.eml" % i), "wb") as f:
            f.write(data)
    print("%d messages, %d-%d bytes, %d bytes in all" %
          (len(sizes), min(sizes), max(sizes), sum(sizes)), file=sys.stderr)


if __name__ == "__main__":
    main()
