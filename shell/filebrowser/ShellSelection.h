#pragma once
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// The check-box selection of the file browser: the checked paths, in the order they were
// checked, and what they hold (files and folders, a checked folder with everything under it,
// and their size). The counting runs on a worker thread after every change; it ends with
// OnCompletedCalculateFiles on the GUI thread. A change while it runs starts it afresh.
class TShellSelection : public QObject {
    Q_OBJECT
public:
    explicit TShellSelection(QObject* parent = nullptr);
    ~TShellSelection() override;

    QStringList Paths() const { return FPaths; }
    bool Contains(const QString& path) const { return FPaths.contains(path); }
    void SetChecked(const QString& path, bool checked);
    void Clear();

    // The last finished counting of the current paths; Calculated is false while it runs.
    bool Calculated() const { return FCalculated; }
    int FileCount() const { return FFiles; }
    int FolderCount() const { return FFolders; }
    qint64 Size() const { return FSize; }

    std::function<void()> OnCompletedCalculateFiles;

    // Tests: runs on the counting thread before each entry under a checked folder (a test
    // holds a counting back here). Set and cleared while no counting runs.
    static inline std::function<void()> CountingStep;

signals:
    void Changed();

private:
    void calculate();

    QStringList FPaths;
    bool FCalculated = true;
    int FFiles = 0;
    int FFolders = 0;
    qint64 FSize = 0;
    std::shared_ptr<std::atomic<quint64>> FGeneration;
};
