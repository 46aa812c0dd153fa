#pragma once
#include "HistoryStore.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSqlQuery>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableView;
class QToolButton;
class TfrmMain;

enum TSortField { sfTitle, sfURL, sfLastVisited, sfLastUpdated, sfExpires };
enum TSearchField { seURL, seTitle, seBoth };
enum TSortDirection { sdAscending, sdDescending };

// The URL history enumerator, and the grid's model of what it found: the entries of the
// history store that pass the filter, in sort order, shown from the end of that order (with the
// default sort the latest visit comes first). Rows are read from the store as the grid asks
// for them, so a large history shows at once.
class TUrlHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TUrlHistory(platform::HistoryStore* store, QObject* parent = nullptr);

    TSortField SortField = sfLastVisited;
    TSearchField SearchField = seBoth;
    TSortDirection SortDirection = sdAscending;
    QString Search; // empty: every entry

    // Reads the store afresh; the number of entries found.
    int Enumerate();
    int Count() const { return FCount; }
    const platform::HistoryEntry& Entry(int row) const { return FRows.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // A date as the grid writes it: short date and long time, no time at exactly midnight,
    // nothing for a missing date.
    static QString DateText(const QDateTime& value);

private:
    QPointer<platform::HistoryStore> FStore;
    QSqlQuery FQuery;
    bool FMore = false;
    int FCount = 0;
    QVector<platform::HistoryEntry> FRows;
};

// "URLs History": the browser's history in a grid, sorted and filtered on "Enumerate"; a double
// click opens the current row's address in a new browser tab.
class TfrmURL : public QWidget {
    Q_OBJECT
public:
    explicit TfrmURL(TfrmMain* main, QWidget* parent = nullptr,
                     platform::HistoryStore* store = nullptr);

    void FormShow();
    void URLbtnClick();
    void StringGrid1DblClickCell(int row, int column);

    QTableView* StringGrid1 = nullptr;
    QToolButton* URLbtn = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QCheckBox* CheckBox2 = nullptr; // shown only; nothing reads it
    TUrlHistory* UrlHistory1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TfrmMain> FMain;
};
