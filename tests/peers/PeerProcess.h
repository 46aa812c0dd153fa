#pragma once
#include <QProcess>

// Ends a peer's process: asked first, killed when it does not go within 10 s. False when it
// was not running.
inline bool StopPeerProcess(QProcess& AProcess) {
    if (AProcess.state() == QProcess::NotRunning)
        return false;
    AProcess.terminate();
    if (!AProcess.waitForFinished(10000)) {
        AProcess.kill();
        AProcess.waitForFinished(5000);
    }
    return true;
}
