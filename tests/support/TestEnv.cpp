/*
 * Gives each test its own world and the helpers the tests share. TestEnv points the program folder
 * at its temporary folder, turns off X11 hot keys and installs a dialog handler that records each
 * request in Shown before answering it; its destructor resets all three. ClipboardLock makes
 * processes on one display take turns with the clipboard through a lock file. The free functions
 * rerun a test in a child process, read and write whole files, run the event loop until a
 * condition holds, and inspect labels and tooltips.
 */
#include "TestEnv.h"

#include "HotKeys.h"
#include "core/ProgramFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

TestEnv::TestEnv() {
    platform::SetProgramFolder(FDir.path());
    // Test processes share one display: only the hot-key tests grab keys on it.
    platform::HotKeys::UseX11 = false;
    platform::Dialogs::SetHandler([this](const platform::DialogRequest& r) {
        Shown.append(r);
        // Printing to PrintFile is checked first, so it wins over Responder and queued answers.
        if (r.kind == platform::DialogRequest::Print && r.printer && !PrintFile.isEmpty()) {
            r.printer->setOutputFormat(QPrinter::PdfFormat);
            r.printer->setOutputFileName(PrintFile);
            return platform::DialogAnswer{platform::mrOk, {}};
        }
        if (Responder)
            return Responder(r);
        // Queued answers are used once each, in order, and only while no Responder is set.
        if (!FAnswers.isEmpty())
            return FAnswers.takeFirst();
        // With nothing scripted, any dialog that is not a message box is cancelled.
        if (r.kind != platform::DialogRequest::Message)
            return platform::DialogAnswer{platform::mrCancel, {}};
        // The first button a box offers, as a person pressing Enter would.
        if (r.buttons & platform::mbYes)
            return platform::DialogAnswer{platform::mrYes, {}};
        return platform::DialogAnswer{platform::mrOk, {}};
    });
}

TestEnv::~TestEnv() {
    platform::HotKeys::UseX11 = true;
    platform::Dialogs::SetHandler({});
    platform::SetProgramFolder({});
}

QString TestEnv::Folder() const {
    return FDir.path() + u'/';
}

void TestEnv::Answer(int result, const QString& value) {
    FAnswers.append({result, value});
}

QStringList TestEnv::ShownTexts() const {
    QStringList texts;
    for (const auto& r : Shown)
        texts.append(r.text);
    return texts;
}

// The lock is per display: with DISPLAY ":99" the file is norvalith-tests-clipboard-99.lock, so
// only processes on the same display wait for each other.
ClipboardLock::ClipboardLock()
    : FLock(QDir::tempPath() + QStringLiteral("/norvalith-tests-clipboard-") +
            qEnvironmentVariable("DISPLAY").remove(u':').remove(u'/') + QStringLiteral(".lock")) {
    FLock.setStaleLockTime(0); // a holder that died is seen by its process id
    FLock.lock();
    // The X server ignores a new clipboard owner whose time stamp is older than the last
    // owner's; a property change on a window of ours brings the server's current time.
    QWidget stamp;
    // winId creates the native window, so the title change below is a real property change on the
    // server; the wait then runs the event loop for 50 ms.
    stamp.winId();
    stamp.setWindowTitle(QStringLiteral("clipboard time"));
    WaitFor([] { return false; }, 50);
}

bool ActivateInProcess(QWidget* window) {
    QApplication::setActiveWindow(window);
    return window->isActiveWindow();
}

::testing::AssertionResult PassesInChild(const QList<std::pair<QString, QString>>& environment) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
    // A child still running after two minutes is killed and waited for, so its output can still be
    // read.
    const bool ended = child.waitForFinished(120000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    // Requiring the "[  PASSED  ] 1 test" line catches a filter that matched nothing, where the
    // child exits with 0 after running no test.
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !output.contains("[  PASSED  ] 1 test"))
        return ::testing::AssertionFailure()
               << (ended ? "" : "no end in time\n") << output.toStdString();
    return ::testing::AssertionSuccess();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    // The event loop sleeps until something happens (QTest::qWaitFor sleeps 10 ms between
    // passes, which slows the browser engine's many small steps on this thread to a crawl).
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // On timeout pred is asked once more, so a condition met during the last pass still
        // counts.
        if (deadline.hasExpired())
            return pred();
        QEventLoop loop;
        // Each pass runs the loop until a 5 ms timer quits it, so pred is checked again soon after
        // events arrive.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QByteArray ImageBytes(const char* format) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString DisplayedText(const QLabel* label) {
    const Qt::TextFormat format = label->textFormat();
    // AutoText counts as markup only when Qt guesses it is rich text; then "a <b>b</b>" is
    // returned as "a b".
    const bool markup =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!markup)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

QLabel* ShownToolTip() {
    if (!QToolTip::isVisible())
        return nullptr;
    // Qt's tooltip is a top-level widget named "qtooltip_label"; qobject_cast gives null if that
    // widget is not a QLabel.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}
