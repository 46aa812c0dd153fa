#include "Favorites.h"

#include "Application.h"
#include "Dialogs.h"
#include "HistoryStore.h"
#include "HtmlEntities.h"
#include "core/IniFile.h"
#include "core/Registry.h"
#include "urlhistory/UrlHistory.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <stdexcept>

namespace {
const QString kShellFoldersKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
const QString kShortcutSection = QStringLiteral("InternetShortcut");
const QString kUrlSuffix = QStringLiteral(".url");

bool isShortcut(const QString& name) {
    return name.endsWith(kUrlSuffix, Qt::CaseInsensitive);
}

QString withoutSuffix(const QString& name) {
    return isShortcut(name) ? name.chopped(kUrlSuffix.size()) : name;
}

// Subfolders and shortcuts of a folder, each sorted by name without regard to case.
QStringList subfolders(const QDir& dir) {
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDir::Name | QDir::IgnoreCase);
}
QStringList shortcuts(const QDir& dir) {
    return dir.entryList({QStringLiteral("*.url")}, QDir::Files | QDir::Hidden,
                         QDir::Name | QDir::IgnoreCase);
}

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

// Numeric references 0x80..0x9F name the characters of windows-1252 there, as HTML reads them.
char32_t fromWindows1252(char32_t code) {
    static constexpr char16_t kC1[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return code >= 0x80 && code <= 0x9F ? kC1[code - 0x80] : code;
}

QString decodeEntities(const QString& in) {
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);"));
    QString out;
    qsizetype last = 0;
    for (auto it = entity.globalMatch(in); it.hasNext();) {
        const auto m = it.next();
        out += in.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1);
        if (!name.startsWith(u'#')) {
            const QString text = HtmlEntity(name);
            out += text.isNull() ? m.captured(0) : text; // a name HTML lacks: kept as written
            continue;
        }
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            code = name.mid(2).toUInt(nullptr, 16);
        else
            code = name.mid(1).toUInt();
        code = fromWindows1252(code);
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            out += m.captured(0); // no character: kept as written
        else
            out += QString::fromUcs4(&code, 1);
    }
    return out + in.mid(last);
}

// The text between a tag and its end tag, without inner tags, entities decoded.
QString elementText(const QString& html, qsizetype from, const QString& endTag, qsizetype* end) {
    qsizetype close = html.indexOf(endTag, from, Qt::CaseInsensitive);
    if (close < 0)
        close = html.size();
    *end = close;
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = html.mid(from, close - from);
    text.remove(tags);
    return decodeEntities(text).simplified();
}

void exportFolder(const QString& folder, QString& out, int depth) {
    const QDir dir(folder);
    const QString indent(4 * depth, u' ');
    for (const QString& sub : subfolders(dir)) {
        out += indent + QStringLiteral("<DT><H3>") + sub.toHtmlEscaped() +
               QStringLiteral("</H3>\n") + indent + QStringLiteral("<DL><p>\n");
        exportFolder(dir.filePath(sub), out, depth + 1);
        out += indent + QStringLiteral("</DL><p>\n");
    }
    for (const QString& name : shortcuts(dir)) {
        const QString url = FavoriteUrl(dir.filePath(name));
        if (url.isEmpty())
            continue;
        out += indent + QStringLiteral("<DT><A HREF=\"") + url.toHtmlEscaped() +
               QStringLiteral("\">") + withoutSuffix(name).toHtmlEscaped() +
               QStringLiteral("</A>\n");
    }
}
} // namespace

QString GetFavoritesPath() {
    QString folder = platform::Registry::ReadString(kShellFoldersKey, QStringLiteral("Favorites"));
    if (folder.trimmed().isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/Norvalith/Favorites");
        QDir().mkpath(folder);
    }
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

QString FavoriteUrl(const QString& urlFile) {
    // The value runs to the end of the line: commas and "=" belong to the address.
    return platform::IniFile(urlFile).ReadString(kShortcutSection, QStringLiteral("URL"), {});
}

QString SafeFavoriteName(const QString& title) {
    QString name;
    for (const QChar c : title.simplified()) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'/' || c == u'\\')
            name += u'_';
        else
            name += c;
    }
    // No hidden or relative names, none the desktop's file systems refuse at their end.
    while (!name.isEmpty() && (name.front() == u'.' || name.front() == u' '))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    // Room for the suffix and a number within the file system's 255 bytes.
    while (name.toUtf8().size() > 200)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QString AddFavorite(const QString& folder, const QString& title, const QString& url) {
    const QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        fail(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
    const QString base = SafeFavoriteName(title);
    QString path = dir.filePath(base + kUrlSuffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(kUrlSuffix));
    // The name is safe by construction; this is the last word on it.
    if (QFileInfo(path).absolutePath() != dir.absolutePath())
        fail(QStringLiteral("\"%1\" is not a valid favorite name.").arg(title));
    platform::IniFile(path).WriteString(kShortcutSection, QStringLiteral("URL"), url);
    return path;
}

void ExportBookmarks(const QString& favoritesFolder, const QString& fileName) {
    QString out =
        QStringLiteral("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                       "<!-- This is an automatically generated file.\n"
                       "     It will be read and overwritten.\n"
                       "     DO NOT EDIT! -->\n"
                       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                       "<TITLE>Bookmarks</TITLE>\n"
                       "<H1>Bookmarks</H1>\n"
                       "<DL><p>\n");
    exportFolder(favoritesFolder, out, 1);
    out += QStringLiteral("</DL><p>\n");
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(out.toUtf8()) < 0 || !f.commit())
        fail(QStringLiteral("Cannot write \"%1\". %2").arg(fileName, f.errorString()));
}

int ImportBookmarks(const QString& fileName, const QString& targetFolder) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open \"%1\". %2").arg(fileName, f.errorString()));
    const QString html = QString::fromUtf8(f.readAll());
    if (!QDir().mkpath(targetFolder))
        fail(QStringLiteral("Cannot create folder \"%1\".").arg(targetFolder));
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z0-9]+)([^>]*)>"));
    static const QRegularExpression href(
        QStringLiteral("\\bHREF\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList folders{targetFolder};
    QString pendingFolder; // a heading waits for its list
    int count = 0;
    qsizetype pos = 0;
    for (;;) {
        const auto m = tag.match(html, pos);
        if (!m.hasMatch())
            break;
        pos = m.capturedEnd();
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toUpper();
        if (name == QLatin1String("H3") && !closing) {
            pendingFolder = elementText(html, pos, QStringLiteral("</H3"), &pos);
        } else if (name == QLatin1String("DL") && !closing) {
            QString folder = folders.last();
            if (!pendingFolder.isNull()) {
                folder = QDir(folder).filePath(SafeFavoriteName(pendingFolder));
                QDir().mkpath(folder);
                pendingFolder = QString();
            }
            folders.append(folder);
        } else if (name == QLatin1String("DL") && closing) {
            if (folders.size() > 1)
                folders.removeLast();
        } else if (name == QLatin1String("A") && !closing) {
            const auto h = href.match(m.captured(3));
            QString title = elementText(html, pos, QStringLiteral("</A"), &pos);
            if (!h.hasMatch())
                continue;
            const QString url =
                decodeEntities(h.captured(1) + h.captured(2) + h.captured(3)).trimmed();
            if (url.isEmpty())
                continue;
            AddFavorite(folders.last(), title.isEmpty() ? url : title, url);
            ++count;
        }
    }
    return count;
}

int FavoritesNodeImage(const QString& text) {
    static const QHash<QString, int> fixed{{QStringLiteral("Tools"), 0},
                                           {QStringLiteral("Organize favorites"), 1},
                                           {QStringLiteral("Add To favorites"), 2},
                                           {QStringLiteral("Import favorites"), 3},
                                           {QStringLiteral("Export favorites"), 4},
                                           {QStringLiteral("Favorites"), 5}};
    if (const auto it = fixed.constFind(text); it != fixed.constEnd())
        return *it;
    if (text.contains(QLatin1String("Links")) || text.contains(QLatin1String("Imported")))
        return 6;
    return 8;
}

QList<QIcon> FavoritesTreeImages() {
    QStyle* st = QApplication::style();
    return {st->standardIcon(QStyle::SP_FileDialogListView),
            st->standardIcon(QStyle::SP_FileDialogDetailedView),
            st->standardIcon(QStyle::SP_FileDialogNewFolder),
            st->standardIcon(QStyle::SP_ArrowDown),
            st->standardIcon(QStyle::SP_ArrowUp),
            st->standardIcon(QStyle::SP_DirLinkIcon),
            st->standardIcon(QStyle::SP_DirClosedIcon),
            st->standardIcon(QStyle::SP_DirOpenIcon),
            st->standardIcon(QStyle::SP_FileLinkIcon)};
}

// ---------------------------------------------------------------------------------------------
// List

TFavoritesListView::TFavoritesListView(QWidget* parent)
    : QListWidget(parent), FPopup(new QMenu(this)) {
    setUniformItemSizes(true); // thousands of rows lay out at once
    connect(this, &QListWidget::itemDoubleClicked, this, &TFavoritesListView::Activate);
    FPopup->setObjectName(QStringLiteral("FavoritesPopupMenu"));
    // Each command serves the entry the menu was opened on.
    const auto add = [this](const char* name, const char* text,
                            void (TFavoritesListView::*command)(QListWidgetItem*)) {
        QAction* a = FPopup->addAction(QLatin1String(text));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, command] {
            platform::Guard([&] {
                if (QListWidgetItem* item =
                        FPopupItem.isValid() ? this->item(FPopupItem.row()) : nullptr)
                    (this->*command)(item);
            });
        });
        return a;
    };
    add("FavoriteOpen", "&Open", &TFavoritesListView::Activate);
    FShortcutOnly[0] =
        add("FavoriteOpenInNewTab", "Open in &New Tab", &TFavoritesListView::OpenInNewTab);
    FPopup->addSeparator();
    add("FavoriteRename", "Rena&me", &TFavoritesListView::Rename);
    add("FavoriteDelete", "&Delete", &TFavoritesListView::Delete);
    FPopup->addSeparator();
    FShortcutOnly[1] = add("FavoriteProperties", "P&roperties", &TFavoritesListView::Properties);
}

void TFavoritesListView::contextMenuEvent(QContextMenuEvent* event) {
    // A click reaches the list through its viewport, in the viewport's coordinates.
    QListWidgetItem* item =
        event->reason() == QContextMenuEvent::Mouse ? itemAt(event->pos()) : currentItem();
    if (!item)
        return;
    setCurrentItem(item);
    FPopupItem = indexFromItem(item);
    const bool folder = item->data(FolderRole).toBool();
    for (QAction* a : FShortcutOnly)
        a->setEnabled(!folder);
    FPopup->popup(event->reason() == QContextMenuEvent::Mouse
                      ? event->globalPos()
                      : viewport()->mapToGlobal(visualItemRect(item).center()));
    event->accept();
}

void TFavoritesListView::changed() {
    Refresh();
    if (OnChanged)
        OnChanged();
}

void TFavoritesListView::OpenInNewTab(QListWidgetItem* item) {
    if (item->data(FolderRole).toBool())
        return;
    const QString url = FavoriteUrl(item->data(PathRole).toString());
    if (!url.isEmpty() && OnOpenInNewTab)
        OnOpenInNewTab(url);
}

void TFavoritesListView::Rename(QListWidgetItem* item) {
    const QString path = item->data(PathRole).toString();
    const bool folder = item->data(FolderRole).toBool();
    QString name = item->text();
    if (!platform::Dialogs::InputQuery(QStringLiteral("Rename"), QStringLiteral("New name:"),
                                       name) ||
        name.trimmed().isEmpty())
        return;
    const QString target =
        QFileInfo(path).dir().filePath(SafeFavoriteName(name) + (folder ? QString() : kUrlSuffix));
    if (target == path)
        return;
    // Another entry of that name is never replaced.
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        fail(QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(item->text(), name));
    changed();
}

void TFavoritesListView::Delete(QListWidgetItem* item) {
    const QString path = item->data(PathRole).toString();
    // To the trash, whence the user can bring it back.
    if (!QFile::moveToTrash(path))
        fail(QStringLiteral("Cannot move \"%1\" to the trash.").arg(item->text()));
    changed();
}

void TFavoritesListView::Properties(QListWidgetItem* item) {
    if (item->data(FolderRole).toBool())
        return;
    const QString path = item->data(PathRole).toString();
    const QString before = FavoriteUrl(path);
    QString url = before;
    if (!platform::Dialogs::InputQuery(QStringLiteral("Properties"),
                                       QStringLiteral("Address of \"%1\":").arg(item->text()), url))
        return;
    url = url.trimmed();
    if (url.isEmpty() || url == before)
        return;
    platform::IniFile(path).WriteString(kShortcutSection, QStringLiteral("URL"), url);
    changed();
}

void TFavoritesListView::Refresh() {
    if (Folder.isEmpty())
        Folder = Root;
    clear();
    const QDir dir(Folder);
    QStyle* st = style();
    const QIcon folderIcon = st->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon linkIcon = st->standardIcon(QStyle::SP_FileLinkIcon);
    setUpdatesEnabled(false);
    for (const QString& name : subfolders(dir)) {
        auto* item = new QListWidgetItem(folderIcon, name, this);
        item->setData(PathRole, dir.filePath(name));
        item->setData(FolderRole, true);
    }
    // The address is read when a shortcut is opened, not for listing it.
    for (const QString& name : shortcuts(dir)) {
        auto* item = new QListWidgetItem(linkIcon, withoutSuffix(name), this);
        item->setData(PathRole, dir.filePath(name));
    }
    setUpdatesEnabled(true);
}

void TFavoritesListView::LevelUp() {
    if (QDir::cleanPath(Folder) == QDir::cleanPath(Root) || Folder.isEmpty())
        return Refresh();
    Folder = QFileInfo(Folder).absolutePath();
    Refresh();
}

void TFavoritesListView::Activate(QListWidgetItem* item) {
    if (OnDblClick)
        OnDblClick();
    if (!item)
        return;
    const QString path = item->data(PathRole).toString();
    if (item->data(FolderRole).toBool()) {
        Folder = path;
        Refresh();
        return;
    }
    const QString url = FavoriteUrl(path);
    if (FBrowser && !url.isEmpty())
        FBrowser->Navigate(url);
}

// ---------------------------------------------------------------------------------------------
// Tree

TFavoritesTree::TFavoritesTree(QWidget* parent)
    : QTreeWidget(parent), Images(FavoritesTreeImages()) {
    setHeaderHidden(true);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        loadFolder(node);
        if (OnExpanded)
            OnExpanded(node);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        if (OnExpanded)
            OnExpanded(node);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* node) { Activate(node); });
}

int TFavoritesTree::ImageIndex(const QTreeWidgetItem* node) {
    return node->data(0, ImageRole).isValid() ? node->data(0, ImageRole).toInt() : -1;
}

void TFavoritesTree::SetImageIndex(QTreeWidgetItem* node, int index, const QList<QIcon>& images) {
    node->setData(0, ImageRole, index);
    node->setIcon(0, images.value(index));
}

QTreeWidgetItem* TFavoritesTree::FindNode(const QString& text) const {
    const auto found = findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QTreeWidgetItem* TFavoritesTree::addNode(QTreeWidgetItem* parent, const QString& text, int type,
                                         const QString& path) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setText(0, text);
    node->setData(0, TypeRole, type);
    node->setData(0, PathRole, path);
    if (type == fnFolder || type == fnRoot)
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    SetImageIndex(node, type == fnItem ? 8 : FavoritesNodeImage(text), Images);
    if (OnNodeAdded)
        OnNodeAdded(node, type);
    return node;
}

void TFavoritesTree::loadFolder(QTreeWidgetItem* node) {
    const int type = node->data(0, TypeRole).toInt();
    if ((type != fnFolder && type != fnRoot) || node->data(0, LoadedRole).toBool())
        return;
    node->setData(0, LoadedRole, true);
    const QDir dir(node->data(0, PathRole).toString());
    for (const QString& name : subfolders(dir))
        addNode(node, name, fnFolder, dir.filePath(name));
    for (const QString& name : shortcuts(dir))
        addNode(node, withoutSuffix(name), fnItem, dir.filePath(name));
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFavoritesTree::Refresh() {
    clear();
    QTreeWidgetItem* root = addNode(nullptr, QStringLiteral("Favorites"), fnRoot, Root);
    QTreeWidgetItem* tools = addNode(nullptr, QStringLiteral("Tools"), fnTools);
    for (const char* text :
         {"Organize favorites", "Add To favorites", "Import favorites", "Export favorites"})
        addNode(tools, QLatin1String(text), fnTool);
    root->setExpanded(true);
}

void TFavoritesTree::AddToFavorites() {
    if (!FBrowser)
        return;
    QString title = FBrowser->LocationName();
    // The page may close itself while the box is open.
    if (!platform::Dialogs::InputQuery(QStringLiteral("Add Favorite"), QStringLiteral("Name:"),
                                       title) ||
        !FBrowser)
        return;
    AddFavorite(Root, title, FBrowser->LocationURL());
    Refresh();
}

void TFavoritesTree::Activate(QTreeWidgetItem* node) {
    if (OnDblClick)
        OnDblClick();
    if (!node)
        return;
    const int type = node->data(0, TypeRole).toInt();
    if (type == fnItem) {
        const QString url = FavoriteUrl(node->data(0, PathRole).toString());
        if (FBrowser && !url.isEmpty())
            FBrowser->Navigate(url);
        return;
    }
    if (type != fnTool)
        return;
    const QString text = node->text(0);
    const auto run = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    if (text == QLatin1String("Organize favorites"))
        run(OnOrganize);
    else if (text == QLatin1String("Add To favorites")) {
        AddToFavorites();
        run(OnAdded);
    } else if (text == QLatin1String("Import favorites"))
        run(OnImport);
    else if (text == QLatin1String("Export favorites"))
        run(OnExport);
}

// ---------------------------------------------------------------------------------------------
// History

THistoryListView::THistoryListView(platform::HistoryStore* store, QWidget* parent)
    : QTreeView(parent), FModel(new TUrlHistory(store, this)) {
    setModel(FModel);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Title and address; the dates belong to the URLs History window.
    for (int column : {0, 3, 4})
        setColumnHidden(column, true);
    connect(this, &QTreeView::doubleClicked, this, &THistoryListView::Activate);
    if (store)
        connect(store, &platform::HistoryStore::Changed, this, [this] {
            if (isVisible())
                Refresh();
            else
                FStale = true;
        });
}

void THistoryListView::Refresh() {
    FModel->Enumerate();
    FStale = false;
}

void THistoryListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    if (FStale)
        Refresh();
}

void THistoryListView::Activate(const QModelIndex& index) {
    if (OnDblClick)
        OnDblClick();
    if (!index.isValid() || index.row() >= FModel->rowCount())
        return;
    const QString url = FModel->Entry(index.row()).Url;
    if (FBrowser && !url.isEmpty())
        FBrowser->Navigate(url);
}
