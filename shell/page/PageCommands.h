#pragma once
#include <QPointer>
#include <QString>
#include <memory>

#include "FindBar.h"

class QAction;
class QMenu;
class QPrinter;

// The address that starts a new mail with a page's title as its subject and its address as its
// body, both percent-encoded so that "&", "#" or "?" in them never cut the address.
QString SendLinkAddress(const QString& title, const QString& pageAddress);

// A text-size choice: every item of both menus is enabled, then the chosen one and the twin
// item of the same caption are disabled. The level is 4 minus the chosen item's position
// ("Largest" 4 .. "Smallest" 0); -1 for a position outside 0..4.
int ChooseTextSize(QMenu* menu, QMenu* twin, QAction* chosen);

// What the page commands keep between uses.
class TPageState {
public:
    TPageState();
    ~TPageState();
    // The one printer that page set-up, print preview and print share.
    QPrinter* Printer();
    // The encoding item that holds the check mark.
    QAction* CharsetItem = nullptr;
    // The Find bar, made at its first use.
    QPointer<TFindBar> FindBar;

private:
    std::unique_ptr<QPrinter> FPrinter;
};

// The product's page and the page of system updates the Help menu opens.
inline const QString kProductPage = QStringLiteral("https://norvalith.example.org/");
inline const QString kUpdatePage = QStringLiteral("https://www.debian.org/security/");
