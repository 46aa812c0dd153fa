#pragma once
// The progress window of a mail check: a label, a bar and a Stop button, shown modeless beside
// the (disabled) mail window.

#include "clTcpClient.h"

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
    // One step further; pending events are then processed.
    void StepProgress();
    void btnStopClick();

    TNotifyEvent OnStop;

    QLabel* lblMessage = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnStop = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowWith(const QString& AText, int AMessageCount);
};
