#pragma once
#include <QDialog>
#include <QStringList>
#include <memory>

#include "SystemFacts.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class TAdvPageControl;
class TAdvTabSheet;

// The product's web site, opened by a click on the About window's picture.
extern const char* const ProductSite;

// The About window: version and hot keys, a picture leading to the product's site, and on its
// "System" page a report of the computer, gathered once while the window is created. Modal,
// without border; it frees itself once closed.
class TAbout : public QDialog {
    Q_OBJECT
public:
    // facts: where the report's facts come from (the running system when none is given).
    explicit TAbout(QWidget* parent = nullptr, std::shared_ptr<const TSystemFacts> facts = {});

    void FormCreate();
    void AdvPanelGroup1Close();
    void Image1Click();

    QString GrabComputerName() const;
    QString GrabUserName() const;
    QString GrabOSVersionNumber() const;
    QString GrabNumProcessors() const;
    QString GrabProcessorType() const;
    // The process's environment, one "name=value" entry a line, in order.
    void GrabEnvironmentStrings(QStringList& list) const;
    void DiskTypesClick();
    void CommPortsClick();
    void HDSerialNoClick();

    QFrame* AdvPanelGroup1 = nullptr;
    QLabel* PanelCaption = nullptr;
    QToolButton* PanelCloseButton = nullptr;
    QLabel* PanelText = nullptr;
    QLabel* Image1 = nullptr;
    TAdvPageControl* PageControl1 = nullptr;
    TAdvTabSheet* tsSystem = nullptr;
    TAdvTabSheet* tsCredit = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<const TSystemFacts> FFacts;
};

// The report lines of the "System" page, in order, from the given facts.
QStringList SystemReportLines(const TSystemFacts& facts);
