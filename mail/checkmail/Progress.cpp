/*
 * Builds the mail check's progress window in code: a fixed-size dialog with a label, a bar and a
 * Stop button whose click reaches OnStop through platform::Guard. RetrProgress and SendProgress
 * differ only in the label text: both set the label, centre the window when hidden, reset the bar
 * to the count and show it. StepProgress advances a private position and throttles drawing and
 * event processing with the FShown timer, which SetupProgress restarts.
 */
#include "Progress.h"

#include "Application.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

TfrmProgress::TfrmProgress(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(310, 76);

    lblMessage = new QLabel(QStringLiteral("lblMessage"), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->move(10, 8);
    lblMessage->resize(290, 14);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(8, 26, 293, 17);
    // Range 0..1 only until SetupProgress sets the real count as the maximum.
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(120, 48, 72, 22);
    connect(btnStop, &QPushButton::clicked, this,
            [this] { platform::Guard([&] { btnStopClick(); }); });
}

void TfrmProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Kept above the window that was active when it came, without being its child (a disabled
    // parent would disable the Stop button too).
    if (QWidget* active = QApplication::activeWindow(); active && active != this && windowHandle())
        windowHandle()->setTransientParent(active->windowHandle());
}

void TfrmProgress::ShowWith(const QString& AText, int AMessageCount) {
    lblMessage->setText(AText);
    // Centred only while hidden, so a window already on show keeps its place when reused.
    if (!isVisible()) {
        const QScreen* screen = QApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    }
    SetupProgress(AMessageCount);
    show();
}

void TfrmProgress::RetrProgress(int AMessageCount) {
    ShowWith(QStringLiteral("Retrieve Messages"), AMessageCount);
}

void TfrmProgress::SendProgress(int AMessageCount) {
    ShowWith(QStringLiteral("Send Message"), AMessageCount);
}

void TfrmProgress::SetupProgress(int AMessageCount) {
    ProgressBar->setMaximum(AMessageCount);
    ProgressBar->setValue(0);
    FPosition = 0;
    // Events are processed here so the reset bar is drawn, and FShown starts afterwards, so the
    // first step drawn comes no sooner than kRepaintMs later.
    QApplication::processEvents();
    FShown.start();
}

void TfrmProgress::StepProgress() {
    // Messages may come by the thousand a second: the bar is drawn, and events handled, at a
    // bounded rate (the last step always shows).
    ++FPosition;
    // Example: maximum 3, steps 5 ms apart after setup: steps 1 and 2 are skipped, and step 3
    // reaches the maximum, so it is drawn.
    if (FShown.isValid() && FShown.elapsed() < kRepaintMs && FPosition < ProgressBar->maximum())
        return;
    ProgressBar->setValue(FPosition);
    QApplication::processEvents();
    FShown.start();
}

void TfrmProgress::btnStopClick() {
    // Without an OnStop handler the button does nothing.
    if (OnStop)
        OnStop(this);
}
