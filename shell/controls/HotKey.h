#pragma once
#include <QKeySequenceEdit>

// A hot-key field whose value is a shortcut code: the key's virtual-key code in the low byte
// with 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt (16467 is Ctrl+S).
class THotKey : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit THotKey(QWidget* parent = nullptr);
    int HotKey() const;
    void SetHotKey(int code);

    static QKeyCombination ShortCutToKey(int code);
    static int KeyToShortCut(QKeyCombination key);
};
