#pragma once
#include <QCompleter>
#include <QStringList>

class QComboBox;
class QStringListModel;

// Completes the address box from the typed addresses and the visited ones, appending the rest
// of the first match to what is typed (selected, so typing on replaces it). The list is read
// again when the box gets the focus and before the next key after the stores changed. The
// drop-down lists the typed addresses, read afresh each time it opens.
class TAddressCompleter : public QCompleter {
    Q_OBJECT
public:
    explicit TAddressCompleter(QComboBox* box);

    // The candidates in order: typed addresses first, then the visited ones, most recent
    // first; each "http://" address also without its scheme, as people type it.
    static QStringList Candidates(const QStringList& typed, const QStringList& visited);

    void Reload();
    void Invalidate() { FStale = true; }
    // The box's drop-down becomes the typed addresses, most recent first; the text stays.
    void FillDropDown();

    static constexpr int MaxVisited = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* FBox;
    QStringListModel* FModel;
    bool FStale = true;
};
