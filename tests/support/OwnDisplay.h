#pragma once
#include <QProcess>
#include <QString>

// A virtual X server of its own, on a display number it picks itself. Tests that press keys or
// run a window manager use one, so the other test processes' windows are never touched.
class OwnDisplay {
public:
    OwnDisplay() {
        FServer.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (FServer.waitForStarted() && FServer.waitForReadyRead(30000))
            FName = ':' + QString::fromLatin1(FServer.readLine().trimmed());
    }
    ~OwnDisplay() {
        FServer.terminate();
        FServer.waitForFinished();
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    QString Name() const { return FName; } // empty when the server did not start

private:
    QProcess FServer;
    QString FName;
};
