// The message model's hot paths, beside a memcpy of the same size in the same run:
// - parse a 10 MB multipart message (a quoted-printable text and three base64 attachments) and
//   decode every part;
// - parse 2,000 typical messages of 2-40 KB (encoded words, folded headers, an alternative in
//   quoted-printable, small attachments), decode every part and read Subject, From and To;
// - the same on a corpus written by Python's email package rather than by this model
//   (make_email_corpus.py, run at build time into the build directory): 2,000 messages of
//   2-40 KB with many mailboxes, encoded words in several charsets, alternatives, attachments
//   in base64 and quoted-printable, nested multiparts;
// - both parses also from the raw bytes (every line ended by CR LF), through the line path
//   (one byte array per line) and through the byte path (SetMessageBytes);
// - build the 10 MB message from its text and attachment data and render its source;
// - with --gmime (where GMime is installed), and then only, the peer on the same raw bytes
//   doing the same: parse from memory, read Subject, From and To, decode every part (text parts
//   into text of their charset, as Strings gives them; other parts into a memory stream). Each
//   side runs in a process of its own, so neither inherits the other's heap;
//   mailmessage_rounds.py interleaves the two. Both sides keep glibc's charset modules loaded
//   (KeepCharsetModulesLoaded).
#include "GMimePeer.h" // before any Qt header

#include <iconv.h>

#include "clEncoder.h"
#include "clMailMessage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The bytes a POP3 reply (unstuffed) or a stored file delivers: every line ended by CR LF.
QByteArray RawBytes(const TclLines& ALines) {
    QByteArray bytes;
    for (const QByteArray& l : ALines)
        bytes += l + "\r\n";
    return bytes;
}

// The line path from bytes: cut into one byte array per line, then parsed.
void ParseAsLines(TclMailMessage& AMessage, const QByteArray& ABytes) {
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    TclLines lines;
    LoadLinesFromStream(lines, &buffer);
    AMessage.SetMessageSource(lines);
}

qint64 SourceSize(const TclLines& ALines) {
    qint64 n = 0;
    for (const QByteArray& l : ALines)
        n += l.size() + 2;
    return n;
}

void AddEncoded(TclLines& ALines, const QByteArray& AData, TclEncodeMethod AMethod) {
    AddTextToLines(ALines, TclEncoder::Encode(AData, AMethod), false);
}

QByteArray RandomBytes(qsizetype ASize, quint32 ASeed) {
    QRandomGenerator rng(ASeed);
    QByteArray b(ASize, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32*>(b.data()), ASize / 4);
    return b;
}

// Prose with about 3% non-ASCII letters (UTF-8), in lines of about 70 characters.
QString Prose(qsizetype AChars, quint32 ASeed) {
    static const char* const words[] = {"the",    "message", "Käse", "parser", "and",
                                        "bodies", "über",    "data", "line",   "encoded",
                                        "Straße", "of",      "mail", "header", "value"};
    QRandomGenerator rng(ASeed);
    QString text;
    qsizetype line = 0;
    while (text.size() < AChars) {
        const QString w = QString::fromUtf8(words[rng.bounded(15)]);
        text += w;
        line += w.size() + 1;
        if (line > 70) {
            text += QStringLiteral("\r\n");
            line = 0;
        } else {
            text += u' ';
        }
    }
    return text;
}

struct Large {
    QString text;
    QList<QByteArray> files;
    TclLines source;
    QByteArray bytes;
    Large() {
        text = Prose(1 << 20, 1);
        for (quint32 i = 0; i < 3; ++i)
            files.append(RandomBytes(2'300'000, 10 + i));
        source = {"From: Sender <s@example.org>",
                  "To: r@example.org",
                  "Subject: A large message",
                  "Date: Tue, 6 Jul 2021 09:05:03 +0200",
                  "MIME-Version: 1.0",
                  "Content-Type: multipart/mixed; boundary=\"=_big\"",
                  "",
                  "--=_big",
                  "Content-Type: text/plain; charset=utf-8",
                  "Content-Transfer-Encoding: quoted-printable",
                  ""};
        AddEncoded(source, text.toUtf8(), cmQuotedPrintable);
        for (int i = 0; i < files.size(); ++i) {
            source << "--=_big"
                   << "Content-Type: application/octet-stream; name=\"file" +
                          QByteArray::number(i) + ".bin\""
                   << "Content-Disposition: attachment; filename=\"file" + QByteArray::number(i) +
                          ".bin\""
                   << "Content-Transfer-Encoding: base64"
                   << "";
            AddEncoded(source, files[i], cmBase64);
        }
        source << "--=_big--";
        bytes = RawBytes(source);
    }
};

const Large& LargeMessage() {
    static const Large large;
    return large;
}

// A typical message of 2-40 KB.
TclLines Typical(int ANumber) {
    QRandomGenerator rng(1000 + ANumber);
    const QByteArray n = QByteArray::number(ANumber);
    TclLines lines{"Return-Path: <sender" + n + "@example.net>",
                   "Received: from mx" + n + ".example.net (mx.example.net [192.0.2.1])",
                   "\tby mail.example.org with ESMTPS id " + n + ";",
                   "\tTue, 6 Jul 2021 09:05:03 +0200",
                   "Message-ID: <" + n + ".abc@example.net>",
                   "From: =?utf-8?Q?Ana_Mar=C3=ADa_Gonz=C3=A1lez?= <ana" + n + "@example.net>",
                   "To: \"Doe, John\" <john@example.org>, =?utf-8?B?SsO2cmcgTcO8bGxlcg==?=",
                   " <joerg@example.org>, lee@example.org",
                   "Subject: =?utf-8?Q?Re:_K=C3=A4se_und_Brot_f=C3=BCr_alle?= =?utf-8?Q?_" + n +
                       "?=",
                   "Date: Tue, 6 Jul 2021 09:05:03 +0200",
                   "MIME-Version: 1.0",
                   "X-Mailer: Example Mail 2.0",
                   "Content-Type: multipart/mixed;",
                   "\tboundary=\"outer" + n + "\"",
                   "",
                   "This is a multi-part message in MIME format.",
                   "--outer" + n,
                   "Content-Type: multipart/alternative; boundary=\"alt" + n + "\"",
                   "",
                   "--alt" + n,
                   "Content-Type: text/plain; charset=utf-8",
                   "Content-Transfer-Encoding: quoted-printable",
                   ""};
    const QString text = Prose(1000 + rng.bounded(12000), ANumber);
    AddEncoded(lines, text.toUtf8(), cmQuotedPrintable);
    lines << "--alt" + n << "Content-Type: text/html; charset=utf-8"
          << "Content-Transfer-Encoding: quoted-printable"
          << "";
    AddEncoded(lines, ("<html><body><p>" + text + "</p></body></html>").toUtf8(),
               cmQuotedPrintable);
    lines << "--alt" + n + "--";
    if (rng.bounded(2) == 0) {
        lines << "--outer" + n << "Content-Type: application/pdf; name=\"note" + n + ".pdf\""
              << "Content-Disposition: attachment; filename=\"note" + n + ".pdf\""
              << "Content-Transfer-Encoding: base64"
              << "";
        AddEncoded(lines, RandomBytes(500 + rng.bounded(12000), ANumber), cmBase64);
    }
    lines << "--outer" + n + "--";
    return lines;
}

struct Corpus {
    QList<TclLines> messages;
    QList<QByteArray> raw;
    qint64 bytes = 0;
    Corpus() {
        for (int i = 0; i < 2000; ++i) {
            messages.append(Typical(i));
            raw.append(RawBytes(messages.last()));
            bytes += SourceSize(messages.last());
        }
    }
};

const Corpus& TypicalCorpus() {
    static const Corpus corpus;
    return corpus;
}

// The corpus the email package wrote, every file's bytes as they are (lines ended by CR LF).
struct FileCorpus {
    QList<QByteArray> raw;
    qint64 bytes = 0;
    FileCorpus() {
        const QDir dir(QStringLiteral(NORVALITH_EMAIL_CORPUS));
        for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files,
                                                 QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            raw.append(file.readAll());
            bytes += raw.last().size();
        }
    }
};

const FileCorpus& EmailPackageCorpus() {
    static const FileCorpus corpus;
    return corpus;
}

qint64 DecodeAll(const TclMessageBodies& ABodies) {
    qint64 n = 0;
    for (const auto& part : ABodies) {
        if (auto* multi = dynamic_cast<TclMultipartBody*>(part.get()))
            n += DecodeAll(multi->Bodies());
        else if (auto* text = dynamic_cast<TclTextBody*>(part.get()))
            n += text->Strings().size();
        else
            n += part->GetData().size();
    }
    return n;
}

} // namespace

static void BM_Memcpy10MB(benchmark::State& state) {
    const qint64 size = SourceSize(LargeMessage().source);
    QByteArray from(size, 'x'), to(size, Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(to.data(), from.constData(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

static void BM_ParseDecode10MB(benchmark::State& state) {
    const Large& large = LargeMessage();
    TclMailMessage message;
    for (auto _ : state) {
        message.SetMessageSource(large.source);
        benchmark::DoNotOptimize(DecodeAll(message.Bodies()));
    }
    state.SetBytesProcessed(state.iterations() * SourceSize(large.source));
}

static void BM_ParseDecodeTypical2000(benchmark::State& state) {
    const Corpus& corpus = TypicalCorpus();
    TclMailMessage message;
    for (auto _ : state) {
        for (const TclLines& source : corpus.messages) {
            message.SetMessageSource(source);
            benchmark::DoNotOptimize(message.Subject().size() + message.From().Name().size() +
                                     message.ToList().Count());
            benchmark::DoNotOptimize(DecodeAll(message.Bodies()));
        }
    }
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}

// From the raw bytes: the line path (one byte array per line) beside the byte path.
template <bool ByteTrack> static void BM_ParseDecode10MBFromBytes(benchmark::State& state) {
    const Large& large = LargeMessage();
    TclMailMessage message;
    for (auto _ : state) {
        if (ByteTrack)
            message.SetMessageBytes(large.bytes);
        else
            ParseAsLines(message, large.bytes);
        benchmark::DoNotOptimize(DecodeAll(message.Bodies()));
    }
    state.SetBytesProcessed(state.iterations() * large.bytes.size());
}

// A corpus as raw messages: the project's own or the one the email package wrote.
struct RawCorpus {
    const QList<QByteArray>* raw;
    qint64 bytes;
};

RawCorpus ProjectCorpus() {
    const Corpus& corpus = TypicalCorpus();
    return {&corpus.raw, corpus.bytes};
}

RawCorpus EmailCorpus() {
    const FileCorpus& corpus = EmailPackageCorpus();
    return {&corpus.raw, corpus.bytes};
}

template <bool ByteTrack, RawCorpus (*Get)()>
static void BM_ParseDecodeTypicalFromBytes(benchmark::State& state) {
    const RawCorpus corpus = Get();
    if (corpus.raw->isEmpty()) {
        state.SkipWithError("no corpus");
        return;
    }
    TclMailMessage message;
    for (auto _ : state) {
        for (const QByteArray& bytes : *corpus.raw) {
            if (ByteTrack)
                message.SetMessageBytes(bytes);
            else
                ParseAsLines(message, bytes);
            benchmark::DoNotOptimize(message.Subject().size() + message.From().Name().size() +
                                     message.ToList().Count());
            benchmark::DoNotOptimize(DecodeAll(message.Bodies()));
        }
    }
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}

#ifdef NORVALITH_HAVE_GMIME
static void BM_GMimeParseDecode10MB(benchmark::State& state) {
    const Large& large = LargeMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            gmimepeer::ParseDecodeAll(large.bytes.constData(), size_t(large.bytes.size()), true));
    state.SetBytesProcessed(state.iterations() * large.bytes.size());
}

template <RawCorpus (*Get)()> static void BM_GMimeParseDecodeTypical(benchmark::State& state) {
    const RawCorpus corpus = Get();
    if (corpus.raw->isEmpty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state)
        for (const QByteArray& bytes : *corpus.raw)
            benchmark::DoNotOptimize(
                gmimepeer::ParseDecodeAll(bytes.constData(), size_t(bytes.size()), true));
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
#endif

static void BM_Build10MB(benchmark::State& state) {
    const Large& large = LargeMessage();
    TclMailMessage message;
    message.SetCharSet(QStringLiteral("utf-8"));
    message.OnLoadAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString& name,
                                   std::unique_ptr<QIODevice>& data, bool& handled) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(large.files[name.back().digitValue()]);
        data = std::move(buffer);
        handled = true;
    };
    const QStringList files{QStringLiteral("file0"), QStringLiteral("file1"),
                            QStringLiteral("file2")};
    qint64 bytes = 0;
    for (auto _ : state) {
        message.BuildMessage(large.text, files);
        const TclLines source = message.MessageSource();
        bytes = SourceSize(source);
        benchmark::DoNotOptimize(source.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}


namespace {

void Register(const char* AName, void (*ACase)(benchmark::State&)) {
    benchmark::RegisterBenchmark(AName, ACase)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void RegisterModel() {
    Register("BM_Memcpy10MB", BM_Memcpy10MB);
    Register("BM_ParseDecode10MB", BM_ParseDecode10MB);
    Register("BM_ParseDecodeTypical2000", BM_ParseDecodeTypical2000);
    // From the raw bytes: the line path (one byte array per line) beside the byte path.
    Register("BM_ParseDecode10MB/raw bytes, line path", BM_ParseDecode10MBFromBytes<false>);
    Register("BM_ParseDecode10MB/raw bytes, byte path", BM_ParseDecode10MBFromBytes<true>);
    Register("BM_ParseDecodeTypical2000/raw bytes, line path",
             BM_ParseDecodeTypicalFromBytes<false, ProjectCorpus>);
    Register("BM_ParseDecodeTypical2000/raw bytes, byte path",
             BM_ParseDecodeTypicalFromBytes<true, ProjectCorpus>);
    Register("BM_ParseDecodeEmailPackage2000/raw bytes, line path",
             BM_ParseDecodeTypicalFromBytes<false, EmailCorpus>);
    Register("BM_ParseDecodeEmailPackage2000/raw bytes, byte path",
             BM_ParseDecodeTypicalFromBytes<true, EmailCorpus>);
    Register("BM_Build10MB", BM_Build10MB);
}

// glibc loads a charset's conversion module at the first open of a converter and unloads it at
// the last close, so a side that closes its converters after each part can pay a module load
// per part. A reader that runs for a while keeps them loaded: on either side one converter per
// charset of the corpora stays open for the whole run.
void KeepCharsetModulesLoaded() {
    for (const char* charset : {"ISO-2022-JP", "ISO-8859-1", "ISO-8859-15", "ISO-8859-2",
                                "ISO-8859-7", "KOI8-R", "CP1251", "CP1252"}) {
        iconv_open("UTF-8", charset);
        iconv_open(charset, "UTF-8");
    }
}

#ifdef NORVALITH_HAVE_GMIME
void RegisterPeer() {
    gmimepeer::Init();
    Register("BM_ParseDecode10MB/raw bytes, GMime", BM_GMimeParseDecode10MB);
    Register("BM_ParseDecodeTypical2000/raw bytes, GMime",
             BM_GMimeParseDecodeTypical<ProjectCorpus>);
    Register("BM_ParseDecodeEmailPackage2000/raw bytes, GMime",
             BM_GMimeParseDecodeTypical<EmailCorpus>);
}
#endif

} // namespace

// The model's cases, or with --gmime only the peer's: never both in one process.
int main(int argc, char** argv) {
    std::vector<char*> args;
    bool peer = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gmime") == 0)
            peer = true;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    KeepCharsetModulesLoaded();
    if (peer) {
#ifdef NORVALITH_HAVE_GMIME
        RegisterPeer();
#else
        std::fprintf(stderr, "built without GMime\n");
        return 1;
#endif
    } else {
        RegisterModel();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
