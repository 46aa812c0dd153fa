#pragma once
// The progress window of a mail check: a label, a bar and a Stop button, shown modeless beside
// the (disabled) mail window.

#include "clTcpClient.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // The label, the bar set to the count, then the window shown.
    void RetrProgress(int AMessageCount);
    void SendProgress(int AMessageCount);
    // Bar maximum := count, position := 0; pending events are then processed.
    void SetupProgress(int AMessageCount);
    // One step further; the bar shows it, and pending events are processed, at most every
    // kRepaintMs (and at the last step).
    void StepProgress();
    static constexpr int kRepaintMs = 40;
    void btnStopClick();

    TNotifyEvent OnStop;

    QLabel* lblMessage = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnStop = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowWith(const QString& AText, int AMessageCount);

    int FPosition = 0;    // steps taken; the bar may show fewer for a moment
    QElapsedTimer FShown; // since the bar last showed the position
};
