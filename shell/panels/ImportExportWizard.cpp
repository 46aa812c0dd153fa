/*
 * Builds a dialog of four radio buttons (import or export favorites, import or export cookies)
 * above OK and Cancel. Accepting it runs run(), which reads the checked button and asks for a file
 * to open for an import or to save for an export. It then passes that path to the bookmark
 * routines or to the TCookieMirror given to the constructor. The owner must set FavoritesFolder,
 * ImportFolder and FileFolder, and may set OnFavoritesChanged, before the user presses OK. run
 * reads them only then.
 */
#include "ImportExportWizard.h"

#include "Application.h"
#include "Dialogs.h"
#include "panels/Cookies.h"
#include "panels/Favorites.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

using platform::Dialogs;

namespace {
// These values are indices into FChoices and into the constructor's choices table, so the three
// must stay in the same order.
enum { ImportFavorites, ExportFavorites, ImportCookies, ExportCookies };
const QString kBookmarkFilter = QStringLiteral("Bookmark files (*.htm *.html);;All files (*)");
const QString kCookieFilter = QStringLiteral("Cookie files (*.txt);;All files (*)");
} // namespace

TImportExportWizard::TImportExportWizard(TCookieMirror* cookies, QWidget* parent)
    : QDialog(parent), FCookies(cookies) {
    setObjectName(QStringLiteral("ImportExportWizard"));
    setWindowTitle(QStringLiteral("Import/Export Wizard"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose an action to perform:"), this));
    // Pairs of object name and caption, taken by index in the enum's order. The caption is also
    // used as the file dialog's title in run.
    const std::pair<const char*, const char*> choices[] = {
        {"rbImportFavorites", "Import Favorites"},
        {"rbExportFavorites", "Export Favorites"},
        {"rbImportCookies", "Import Cookies"},
        {"rbExportCookies", "Export Cookies"}};
    for (int i = 0; i < 4; ++i) {
        FChoices[i] = new QRadioButton(QLatin1String(choices[i].second), this);
        FChoices[i]->setObjectName(QLatin1String(choices[i].first));
        layout->addWidget(FChoices[i]);
    }
    // One button is checked from the start, so run always has a checked choice to find.
    FChoices[ImportFavorites]->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("WizardButtons"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A file that cannot be read or written is reported with its reason.
    connect(this, &QDialog::accepted, this, [this] { platform::Guard([&] { run(); }); });
}

void TImportExportWizard::run() {
    // The scan stops at 3 without testing the last button: when the first three are unchecked the
    // choice is Export Cookies. For example, with Import Cookies checked it stops at 2.
    int choice = 0;
    while (choice < 3 && !FChoices[choice]->isChecked())
        ++choice;
    const QString title = FChoices[choice]->text();
    const bool favorites = choice == ImportFavorites || choice == ExportFavorites;
    const QString filter = favorites ? kBookmarkFilter : kCookieFilter;
    // This is the file name the dialog suggests, opened in FileFolder.
    const QString name = favorites ? QStringLiteral("newbook.htm") : QStringLiteral("cookies.txt");
    const QString file = choice == ImportFavorites || choice == ImportCookies
                             ? Dialogs::GetOpenFileName(title, filter, FileFolder, name)
                             : Dialogs::GetSaveFileName(title, filter, FileFolder, name);
    // An empty path ends the run with nothing read or written.
    if (file.isEmpty())
        return;
    switch (choice) {
    case ImportFavorites:
        ImportBookmarks(file, ImportFolder);
        // Only an import changes the favorites folder, so only this case tells the owner to
        // refresh its views.
        if (OnFavoritesChanged)
            OnFavoritesChanged();
        break;
    case ExportFavorites:
        ExportBookmarks(FavoritesFolder, file);
        break;
    case ImportCookies:
        // Both cookie actions are skipped when the wizard was built without a cookie mirror.
        if (FCookies)
            FCookies->ImportCookies(file);
        break;
    case ExportCookies:
        if (FCookies)
            FCookies->ExportCookies(file);
        break;
    }
}
