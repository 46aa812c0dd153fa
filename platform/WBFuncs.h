#pragma once
#include "EmbeddedWB.h"

#include <QStringList>
#include <QVariant>
#include <optional>

class QPrinter;

// Helper routines that work on any browser control through the document it holds. They are
// synchronous to their callers: where the engine answers later they wait in a local event loop
// (user input still works) that also ends when the control is destroyed or the application
// quits. So every handler of the program may run during a call, including one that closes the
// control's tab: callers keep a QPointer when they use the control afterwards.
namespace WBFuncs {

using platform::TEmbeddedWB;

// Command identifiers without a command group.
enum : int {
    OLECMDID_SAVEAS = 4,
    OLECMDID_PRINT = 6,
    OLECMDID_PRINTPREVIEW = 7,
    OLECMDID_PAGESETUP = 8,
    OLECMDID_PROPERTIES = 10,
    OLECMDID_CUT = 11,
    OLECMDID_COPY = 12,
    OLECMDID_PASTE = 13,
    OLECMDID_UNDO = 15,
    OLECMDID_REDO = 16,
    OLECMDID_SELECTALL = 17,
    OLECMDID_ZOOM = 19,
    OLECMDID_GETZOOMRANGE = 20,
};
// Command identifiers of the web-browser command group.
enum : int { HTMLID_FIND = 1, HTMLID_VIEWSOURCE = 2, HTMLID_OPTIONS = 3 };
// Execution options.
enum : int {
    OLECMDEXECOPT_DODEFAULT = 0,
    OLECMDEXECOPT_PROMPTUSER = 1,
    OLECMDEXECOPT_DONTPROMPTUSER = 2,
};
// Text sizes OLECMDID_ZOOM takes (0 smallest .. 4 largest).
enum : int { ZoomSmallest = 0, ZoomMedium = 2, ZoomLargest = 4 };

// True when the control exists and holds an HTML document (not a plain-text or other one).
bool HasHtmlDocument(TEmbeddedWB* browser);

// Runs a command on the control's document. Mapped: cut, copy, paste, undo, redo, select all,
// save as, zoom (in: the text size) and its range (out: smallest in the low word, largest in the
// high word); in the group: view source. Other commands, and every failure, do nothing.
void ExecDocumentCommand(TEmbeddedWB* browser, bool useGroup, int command, int option,
                         const QVariant& in = {}, QVariant* out = nullptr);

// Waits until the control's document is complete. False when it ended otherwise: the control
// was destroyed or the application is quitting.
bool WaitForComplete(TEmbeddedWB* browser);

// Navigates to address without a history entry (the page goes into neither the history store
// nor the back list, where it replaces the page in view) and waits until that navigation has
// finished; false as above, and at once for no control.
bool LoadPageAndWait(TEmbeddedWB* browser, const QString& address);

// Prints the HTML document, with the control's margins and orientation, after the print
// dialog (into a PDF file as PrintToPrinterOrFile does); reports "Canceled by User" or
// "Error While Printing". Nothing happens without an HTML document or while it is loading.
void PrintDocument(TEmbeddedWB* browser);

// Shows the HTML document again in the character set name: its bytes, fetched again, are
// decoded in that charset and the document is written anew from the text (the name also
// becomes the control's default text encoding, for the pages that declare none). False for no
// HTML document, an empty or unknown name, or bytes that cannot be had again; "_autodetect_all"
// hands the choice back to the engine and reloads the page.
bool SetDocumentCharset(TEmbeddedWB* browser, const QString& name);

// The addresses of the document's links (<a href> and <area href>), absolute, in page order;
// empty without a document.
QStringList PageLinks(TEmbeddedWB* browser);

// Prints the complete HTML document into printer and waits until the engine has finished
// (a preview paints its pages this way); false when there was nothing to print or it failed.
// Each page fills the paint area of the printer's page, in either orientation.
bool PrintToPrinter(TEmbeddedWB* browser, QPrinter* printer);

// As PrintToPrinter; but a printer that writes a PDF file gets the engine's own PDF, whose text
// stays text.
bool PrintToPrinterOrFile(TEmbeddedWB* browser, QPrinter* printer);

// The value of a script run on the document in the program's own script world; none without a
// document or when the control went away.
std::optional<QVariant> EvaluateInDocument(TEmbeddedWB* browser, const QString& script);

} // namespace WBFuncs
