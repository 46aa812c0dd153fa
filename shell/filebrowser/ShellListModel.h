#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

class QFileIconProvider;
class QFileSystemWatcher;
class QTimer;

// One entry of a listed folder.
struct TShellEntry {
    QString name;
    QString suffix; // lower case
    qint64 size = 0;
    qint64 modified = 0; // ms since the epoch
    bool dir = false;
    int rank = 0; // place in name order (folders first)
};

// The contents of one folder for the file browser's list: name, size, type and date columns.
// A worker lists and reads the folder and orders it by name; the rows then come in slices, one
// slice per pass of the event loop, so that no single event holds the window up however large
// the folder. A listing for a folder left meanwhile is dropped. Icons and type names are looked
// up once per kind of file, on first show.
class TShellListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { ColName, ColSize, ColType, ColModified, ColCount };
    static constexpr int kSlice = 4000;

    TShellListModel(const QFileIconProvider* icons, QObject* parent);
    ~TShellListModel() override;

    // Lists a folder afresh (empty: shows nothing).
    void SetFolder(const QString& path);
    QString Folder() const { return FFolder; }
    // Reads the folder again: rows that stay keep their place in the selection.
    void Refresh();
    // Reads the folder again whenever it changes on disk.
    void SetWatching(bool on);
    // True while the folder is read or its rows are still coming.
    bool Loading() const { return FReading || !FPending.isEmpty(); }
    // A new entry the browser made itself, shown at once (at the end until the next ordering).
    QModelIndex Add(const QString& name);

    QString FilePath(const QModelIndex& index) const;
    QString FileName(const QModelIndex& index) const;
    bool IsDir(const QModelIndex& index) const;
    QModelIndex IndexOf(const QString& path) const;
    QIcon FileIcon(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    struct TLook {
        QIcon icon;
        QString type;
    };
    static const QString& kindOf(const TShellEntry& entry); // "/" for folders, else the suffix
    const TLook& look(const TShellEntry& entry) const;
    void read(bool keepRows);
    void received(QList<TShellEntry> entries, bool keepRows);
    void fillSlice(quint64 generation);
    void showAllPending();
    void merge(QList<TShellEntry> entries);
    // Orders entries as the list is sorted; returns each new row's old place.
    std::vector<int> arrange(QList<TShellEntry>& entries) const;
    void reorder();
    int rowOf(const QString& name) const;
    void watch();

    const QFileIconProvider* FIcons;
    QString FFolder;
    QList<TShellEntry> FRows;    // shown
    QList<TShellEntry> FPending; // ordered, still to come
    QSet<QString> FAdded;        // shown by Add while the folder was still read
    int FSortColumn = ColName;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FReading = false;
    bool FRefreshAgain = false; // the folder changed while it was read
    bool FWatching = false;
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FRefreshTimer = nullptr;
    mutable QHash<QString, TLook> FLooks; // by kind
    std::shared_ptr<std::atomic<quint64>> FGeneration;
};
