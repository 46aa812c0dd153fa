#pragma once
// The mail window's open and save dialogs: settings that stay with the dialog from one command
// to the next (a command that sets a title, filter or default extension leaves it so), asked
// through the program's dialog seam.

#include <QString>

// Options the window sets on its dialogs.
enum TOpenOption : int {
    ofOverwritePrompt = 0x1, // save: ask before replacing an existing file
    ofHideReadOnly = 0x2,    // no read-only box (there is none here)
    ofFileMustExist = 0x4,   // open: only an existing file is accepted
    ofEnableSizing = 0x8,    // resizable (always so here)
};

class TFileDialog {
public:
    QString Title;
    // "Name|pattern|Name|pattern", as the window's commands write it.
    QString Filter;
    QString DefaultExt; // without the dot
    QString InitialDir;
    QString FileName; // the name offered, then the name chosen
    int Options = 0;
    // The filter entry selected, counted from 1: offered first, then the one chosen.
    int FilterIndex = 1;

    // The filter as the dialog seam takes it ("Mail (*.eml);;All (*.*)").
    QString SeamFilter() const;
    // The first filter entry whose patterns match the file's name, counted from 1; 0 for none.
    int FilterIndexOf(const QString& fileName) const;

protected:
    virtual ~TFileDialog() = default;
    // Asks the seam; the name chosen (empty when cancelled), FilterIndex updated.
    QString Ask(int kind);
};

class TOpenDialog : public TFileDialog {
public:
    // True when the user picked a file; FileName then holds it.
    bool Execute();
};

class TSaveDialog : public TFileDialog {
public:
    // True when the user confirmed a name (and, with ofOverwritePrompt, agreed to replace an
    // existing file); FileName then holds it; a name without an extension gets that of the
    // chosen filter entry, or the default extension when the entry names none.
    bool Execute();
};
