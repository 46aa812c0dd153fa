/*
 * Runs the Python SMTP sink as a child process and reads back what it recorded. The setters and
 * the failure list become command-line arguments at Start. Start launches the interpreter, waits
 * for the script's PORT line on standard output, and keeps the process in FProcess until Stop or
 * destruction. The sink writes its records as files in the object's temporary folder: one
 * events.jsonl line per command and numbered tx-N.json/.eml pairs per transaction. Events and
 * Transactions parse these files again on each call. Standard error is gathered into FLog, so
 * failure reasons carry the server's own output.
 */
#include "SmtpSink.h"

#include "PeerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const char* kPython = "/usr/bin/python3";

// An absent or unreadable file gives an empty array, so a sink that has recorded nothing yet reads
// as no events, no transactions or no certificate, not as an error.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The temporary folder lives as long as the object, so records and the generated certificate
// survive Stop and Start; a later Start with STARTTLS finds cert.pem and skips openssl.
SmtpSink::SmtpSink() : FDir(std::make_unique<QTemporaryDir>()) {}

// Ends the child before FProcess itself is destroyed.
SmtpSink::~SmtpSink() {
    Stop();
}

// Each call appends a flag and its value as two arguments; for example, MAIL with "550 no" appends
// --fail and "MAIL=550 no". The list is never cleared, so every later Start passes all of them.
void SmtpSink::FailCommand(const QString& verb, const QString& reply) {
    FFailures << QStringLiteral("--fail") << verb + u'=' + reply;
}

// Same shape with --fail-rcpt, keyed by the recipient address.
void SmtpSink::FailRecipient(const QString& address, const QString& reply) {
    FFailures << QStringLiteral("--fail-rcpt") << address + u'=' + reply;
}

bool SmtpSink::Start(QString* error) {
    // Every failure path appends the log gathered so far and stops the child, so no half-started
    // server stays running.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why + QStringLiteral("\n") + Log();
        Stop();
        return false;
    };
    // Starting a running sink ends the old process first, so the next run may report a different
    // port.
    Stop();
    const QString script = QStringLiteral(NORVALITH_SMTP_SINK_SCRIPT);
    if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable())
        return fail(QStringLiteral("no Python at ") + QString::fromLatin1(kPython));
    if (!QFileInfo::exists(script))
        return fail(QStringLiteral("no sink script at ") + script);
    const QString out = path(QStringLiteral("records"));
    QDir().mkpath(out);

    // The script gets the fixed values that User and Password return, so tests log in with the
    // same credentials.
    QStringList args{script, QStringLiteral("--out"),      out,       QStringLiteral("--user"),
                     User(), QStringLiteral("--password"), Password()};
    if (!FMechanisms.isEmpty())
        args << QStringLiteral("--auth") << FMechanisms.join(u' ');
    if (FStartTls) {
        const QString key = path(QStringLiteral("key.pem"));
        const QString cert = path(QStringLiteral("cert.pem"));
        // Only cert.pem's existence is checked; once made, it is reused for every later Start of
        // this object.
        if (!QFileInfo::exists(cert)) {
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"),
                           QStringLiteral("-newkey"), QStringLiteral("ec"),
                           QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                           QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
            if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
                return fail(QStringLiteral("openssl: ") +
                            QString::fromLocal8Bit(openssl.readAllStandardError()));
        }
        args << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
    }
    if (FSmtpUtf8)
        args << QStringLiteral("--smtputf8");
    // Scripted failures go after all other options.
    args << FFailures;

    // Output of any earlier run was already collected by the Stop above, so FLog starts empty for
    // this run.
    FLog.clear();
    // Separate channels keep the port line on standard output apart from the log on standard
    // error.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QString::fromLatin1(kPython), args);
    if (!FProcess.waitForStarted(10000))
        return fail(QStringLiteral("python did not start: ") + FProcess.errorString());
    // The script prints its port once it listens.
    QByteArray said;
    // Reads in 200 ms slices until a newline arrives, checking between reads whether the 20 s
    // deadline has passed or the child has died.
    QDeadlineTimer deadline(20000);
    while (!said.contains('\n')) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the SMTP sink did not report its port"));
        if (FProcess.state() != QProcess::Running)
            return fail(QStringLiteral("the SMTP sink ended"));
        FProcess.waitForReadyRead(200);
        said += FProcess.readAllStandardOutput();
    }
    // The output must be exactly two words, "PORT" and a nonzero number; for example, "PORT
    // 2525\n" gives 2525. Any extra text, a second line included, makes toUShort fail and Start
    // fail.
    const QList<QByteArray> words = said.trimmed().split(' ');
    bool ok = false;
    FPort = words.size() == 2 && words[0] == "PORT" ? words[1].toUShort(&ok) : 0;
    if (!ok || FPort == 0)
        return fail(QStringLiteral("the SMTP sink said: ") + QString::fromLocal8Bit(said));
    return true;
}

// The log is collected only when a process was actually running, so stopping a stopped sink leaves
// FLog as it is.
void SmtpSink::Stop() {
    if (StopPeerProcess(FProcess))
        Log();
}

// Appends what the child has written to standard error since the last call, so repeated calls
// return the whole log.
QString SmtpSink::Log() {
    FLog += QString::fromLocal8Bit(FProcess.readAllStandardError());
    return FLog;
}

// Empty until a Start with STARTTLS has made the certificate.
QByteArray SmtpSink::CertificatePem() const {
    return readFile(path(QStringLiteral("cert.pem")));
}

// Lines that are blank or not a JSON object give an empty object and are skipped; this also drops
// the empty piece after the final newline.
QList<SmtpSink::Event> SmtpSink::Events() const {
    QList<Event> events;
    for (const QByteArray& line :
         readFile(path(QStringLiteral("records/events.jsonl"))).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        events.append(
            {o.value(QLatin1String("session")).toInt(), o.value(QLatin1String("verb")).toString(),
             o.value(QLatin1String("arg")).toString(), o.value(QLatin1String("tls")).toBool()});
    }
    return events;
}

QList<SmtpSink::Event> SmtpSink::Events(const QString& verb) const {
    QList<Event> events;
    for (const Event& e : Events())
        if (e.Verb == verb)
            events.append(e);
    return events;
}

// Transactions are numbered from 1; the first missing tx-N.json ends the list, so a gap hides
// every later transaction.
QList<SmtpSink::Transaction> SmtpSink::Transactions() const {
    QList<Transaction> list;
    for (int n = 1;; ++n) {
        const QString base = path(QStringLiteral("records/tx-%1").arg(n));
        if (!QFileInfo::exists(base + QStringLiteral(".json")))
            break;
        const QJsonObject o =
            QJsonDocument::fromJson(readFile(base + QStringLiteral(".json"))).object();
        Transaction t;
        t.Session = o.value(QLatin1String("session")).toInt();
        t.MailFrom = o.value(QLatin1String("mail_from")).toString();
        for (const QJsonValue& r : o.value(QLatin1String("rcpt_tos")).toArray())
            t.Recipients.append(r.toString());
        t.Tls = o.value(QLatin1String("tls")).toBool();
        t.Authenticated = o.value(QLatin1String("authenticated")).toBool();
        t.Login = o.value(QLatin1String("login")).toString();
        // A missing .eml leaves Data empty.
        t.Data = readFile(base + QStringLiteral(".eml"));
        list.append(t);
    }
    return list;
}

// Static, and independent of any running sink; it shares only the folder of the sink script.
bool SmtpSink::ReadParts(const QByteArray& message, QList<ForeignPart>& parts, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    parts.clear();
    const QString script = QFileInfo(QStringLiteral(NORVALITH_SMTP_SINK_SCRIPT))
                               .dir()
                               .filePath(QStringLiteral("mime_parts.py"));
    QProcess reader;
    reader.start(QString::fromLatin1(kPython), {script});
    if (!reader.waitForStarted(10000))
        return fail(QStringLiteral("python did not start: ") + reader.errorString());
    // Closing the write channel gives the script end of input, so it can finish.
    reader.write(message);
    reader.closeWriteChannel();
    // Requires a normal exit with code 0 within 60 s; otherwise the script's error output becomes
    // the reason.
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0)
        return fail(QStringLiteral("mime_parts.py: ") +
                    QString::fromLocal8Bit(reader.readAllStandardError()));
    // Each array element becomes one part with its data base64-decoded; an element that is not an
    // object becomes a part with empty fields.
    const QJsonDocument doc = QJsonDocument::fromJson(reader.readAllStandardOutput());
    if (!doc.isArray())
        return fail(QStringLiteral("mime_parts.py printed no list"));
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        parts.append(
            {o.value(QLatin1String("name")).toString(), o.value(QLatin1String("type")).toString(),
             o.value(QLatin1String("encoding")).toString(),
             QByteArray::fromBase64(o.value(QLatin1String("data")).toString().toLatin1())});
    }
    return true;
}
