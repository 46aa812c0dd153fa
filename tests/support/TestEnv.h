#pragma once
#include "Dialogs.h"

#include <QList>
#include <QLockFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

class QLabel;
class QWidget;

// A test's world: the program folder is a fresh temporary folder, and every dialog is answered
// from a script (first queued answer, else the dialog's first button / Cancel) and recorded.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString Folder() const; // with a trailing "/"
    QString File(const QString& name) const { return Folder() + name; }

    // Answers for the next dialogs, in order.
    void Answer(int result, const QString& value = {});
    // Replaces the scripted answers with a function of the request.
    std::function<platform::DialogAnswer(const platform::DialogRequest&)> Responder;

    // When set, a print dialog is confirmed with the printer writing a PDF file of this name.
    QString PrintFile;

    QList<platform::DialogRequest> Shown;
    QStringList ShownTexts() const;

private:
    QTemporaryDir FDir;
    QList<platform::DialogAnswer> FAnswers;
};

// Test processes that run side by side share one display and so one clipboard: a test that
// uses the clipboard holds this lock while it runs.
class ClipboardLock {
public:
    ClipboardLock();

private:
    QLockFile FLock;
};

// Makes the window the active one of this process (its focus widget then has the focus), as a
// person's click on it does; true when it is. The display's own activation is never asked for:
// test processes that run side by side share one display, and another one's window may take
// that activation at any moment. Key events a test sends go to the widget or window it names.
bool ActivateInProcess(QWidget* window);

// Runs the current test again in a child process of this program with these environment
// variables added; a failure with the child's output unless its one test passed.
::testing::AssertionResult PassesInChild(const QList<std::pair<QString, QString>>& environment);

// Writes a fixture file whole; false when it cannot.
bool WriteFile(const QString& path, const QByteArray& bytes);
// The whole file, or nothing when it cannot be read.
QByteArray ReadFile(const QString& path);
// A small picture of one colour in an image format ("PNG", "ICO", "BMP", "JPG").
QByteArray ImageBytes(const char* format);

// The characters a label shows a person: its text itself, or what remains of it once it has
// been read as markup.
QString DisplayedText(const QLabel* label);
// The label of the tooltip on screen, or null when none is shown.
QLabel* ShownToolTip();

// Runs the event loop until pred() holds or the time is up; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000);
