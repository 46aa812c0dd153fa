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

    // The filter as the dialog seam takes it ("Mail (*.eml);;All (*.*)").
    QString SeamFilter() const;

protected:
    virtual ~TFileDialog() = default;
};

class TOpenDialog : public TFileDialog {
public:
    // True when the user picked a file; FileName then holds it.
    bool Execute();
};

class TSaveDialog : public TFileDialog {
public:
    // True when the user confirmed a name (and, with ofOverwritePrompt, agreed to replace an
    // existing file); FileName then holds it, with the default extension when it had none.
    bool Execute();
};
