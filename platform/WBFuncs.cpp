#include "WBFuncs.h"

#include "Dialogs.h"
#include "core/CodePage.h"
#include "core/ScriptString.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPrintEngine>
#include <QPrinter>
#include <QThread>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <memory>
#include <optional>

using platform::Dialogs;
using platform::READYSTATE_COMPLETE;

namespace WBFuncs {

namespace {

enum class WaitEnd { Done, Destroyed, Quitting };

// A local event loop run until a condition holds (checked after every Wake()), the watched
// control is destroyed, or the application quits: QCoreApplication::exit() ends every running
// event loop and makes new ones return at once. It sleeps in the loop, never polls.
class LocalWait {
public:
    explicit LocalWait(QObject* watched) : FWatched(watched) {
        QObject::connect(watched, &QObject::destroyed, &FLoop, [this] { Wake(); });
    }
    // Receiver for connections that must not outlive the wait.
    QObject* Context() { return &FLoop; }
    void Wake() {
        FWoken = true;
        FLoop.quit();
    }
    WaitEnd Until(const std::function<bool()>& done) {
        for (;;) {
            if (!FWatched)
                return WaitEnd::Destroyed;
            if (done())
                return WaitEnd::Done;
            FWoken = false;
            FLoop.exec();
            if (!FWoken)
                return FWatched ? WaitEnd::Quitting : WaitEnd::Destroyed;
        }
    }

private:
    QPointer<QObject> FWatched;
    QEventLoop FLoop;
    bool FWoken = false;
};

// The object whose signal started the slot the receiver runs now (none outside such a slot).
QObject* senderOf(const QObject* receiver) {
    struct Access : QObject {
        using QObject::sender;
    };
    return (receiver->*&Access::sender)();
}

// The engine paints each page as one picture, but it sizes that picture to the printer's
// sheet as if it were never turned and puts it at the corner of the paint area: a landscape
// page came out at 71 %, a portrait one 15 % too large and cut off. It paints into this printer
// instead, which hands each picture on to the real printer, fitted into the paint area of its
// page. Its page is the real one, whatever the engine asks; it runs on the engine's painting
// thread, as the engine's own painting does.
class FittingPrinter : public QPrinter {
public:
    explicit FittingPrinter(QPrinter* target) : FEngine(target) {
        setEngines(&FEngine, &FEngine);
        setPageRanges(target->pageRanges());
    }

private:
    class Engine : public QPaintEngine, public QPrintEngine {
    public:
        explicit Engine(QPrinter* target)
            : QPaintEngine(AllFeatures), FTarget(target), FLayout(target->pageLayout()),
              // Pictures finer than this only cost memory: one page is one picture.
              FResolution(qMin(target->resolution(), 300)) {}

        // QPrintEngine
        void setProperty(PrintEnginePropertyKey, const QVariant&) override {}
        QVariant property(PrintEnginePropertyKey key) const override {
            switch (key) {
            case PPK_QPageLayout:
                return QVariant::fromValue(FLayout);
            case PPK_QPageSize:
                return QVariant::fromValue(FLayout.pageSize());
            case PPK_Orientation:
                return int(FLayout.orientation());
            case PPK_Resolution:
                return FResolution;
            case PPK_FullPage:
                return false;
            case PPK_CopyCount:
            case PPK_NumberOfCopies:
                return 1;
            case PPK_SupportsMultipleCopies:
                return true; // copies are the real printer's business
            case PPK_CollateCopies:
                return false;
            case PPK_PageOrder:
                return int(QPrinter::FirstPageFirst);
            case PPK_ColorMode:
                return int(FTarget->colorMode());
            case PPK_PageRect:
                return FLayout.paintRectPixels(FResolution);
            case PPK_PaperRect:
                return FLayout.fullRectPixels(FResolution);
            default:
                return {};
            }
        }
        bool newPage() override { return FPainter.isActive() && FTarget->newPage(); }
        bool abort() override { return false; }
        int metric(QPaintDevice::PaintDeviceMetric m) const override {
            const QRect paint = FLayout.paintRectPixels(FResolution);
            const QRectF mm = FLayout.paintRect(QPageLayout::Millimeter);
            switch (m) {
            case QPaintDevice::PdmWidth:
                return paint.width();
            case QPaintDevice::PdmHeight:
                return paint.height();
            case QPaintDevice::PdmWidthMM:
                return qRound(mm.width());
            case QPaintDevice::PdmHeightMM:
                return qRound(mm.height());
            case QPaintDevice::PdmNumColors:
                return INT_MAX;
            case QPaintDevice::PdmDepth:
                return 32;
            case QPaintDevice::PdmDevicePixelRatio:
                return 1;
            case QPaintDevice::PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default: // the resolutions
                return FResolution;
            }
        }
        QPrinter::PrinterState printerState() const override { return FState; }

        // QPaintEngine
        bool begin(QPaintDevice*) override {
            FState = FPainter.begin(FTarget) ? QPrinter::Active : QPrinter::Error;
            return FState == QPrinter::Active;
        }
        bool end() override {
            if (FPainter.isActive())
                FPainter.end();
            FState = QPrinter::Idle;
            return true;
        }
        void updateState(const QPaintEngineState&) override {}
        void drawImage(const QRectF&, const QImage& image, const QRectF& source,
                       Qt::ImageConversionFlags) override {
            // The painter's origin is the paint area's corner unless the printer paints the
            // whole sheet.
            QRectF area = FTarget->pageRect(QPrinter::DevicePixel);
            if (!FTarget->fullPage())
                area.moveTopLeft({0, 0});
            const QSizeF size = source.size().scaled(area.size(), Qt::KeepAspectRatio);
            FPainter.drawImage(QRectF(area.topLeft(), size), image, source);
        }
        void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override {
            drawImage(r, pixmap.toImage(), source, Qt::AutoColor);
        }
        Type type() const override { return User; }

    private:
        QPrinter* FTarget;
        QPageLayout FLayout;
        int FResolution;
        QPainter FPainter;
        QPrinter::PrinterState FState = QPrinter::Idle;
    };
    Engine FEngine;
};

// Prints the page into the printer and waits for the end; the result is set when it came.
// The engine paints on a thread of its own and reports the end before that thread has closed
// its PDF library, which every print job shares without a lock: a next print or the program's
// exit meanwhile races it and crashes. The end therefore counts once that thread has ended.
WaitEnd printAndWait(TEmbeddedWB* b, QPrinter* printer, std::optional<bool>& result) {
    LocalWait wait(b);
    QPointer<QThread> painter;
    // The engine may go on painting after this has stopped waiting (the application quitting):
    // the printer in between lives until the job has ended.
    auto fitting = std::make_shared<FittingPrinter>(printer);
    QObject::connect(
        b, &QWebEngineView::printFinished, b, [fitting](bool) {}, Qt::SingleShotConnection);
    QObject::connect(b, &QWebEngineView::printFinished, wait.Context(), [&](bool ok) {
        result = ok;
        // Reported from the control's slot for the painting thread's signal.
        if (QObject* worker = senderOf(b); worker && worker->thread() != b->thread())
            painter = worker->thread();
        wait.Wake();
    });
    b->print(fitting.get());
    WaitEnd end = wait.Until([&] { return result.has_value(); });
    if (end == WaitEnd::Quitting) {
        // The program is ending, but the engine still paints into the printer, which the
        // caller frees once this returns: the job is let finish first (events are still
        // handled; only event loops end at once now).
        const QDeadlineTimer deadline(30000);
        while (!result && b && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (result)
            end = WaitEnd::Done;
    }
    if (end == WaitEnd::Done && painter) {
        // After its report the thread closes the library, then waits in its event loop for the
        // end this asks for.
        painter->quit();
        painter->wait(QDeadlineTimer(30000));
    }
    return end;
}

// A printer that writes a PDF file gets the engine's own PDF: its text stays text.
bool printsToFile(const QPrinter* printer) {
    return printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
}

WaitEnd printToFileAndWait(TEmbeddedWB* b, QPrinter* printer, std::optional<bool>& result) {
    LocalWait wait(b);
    QObject::connect(b->page(), &QWebEnginePage::pdfPrintingFinished, wait.Context(),
                     [&](const QString&, bool ok) {
                         result = ok;
                         wait.Wake();
                     });
    b->page()->printToPdf(printer->outputFileName(), printer->pageLayout(), printer->pageRanges());
    return wait.Until([&] { return result.has_value(); });
}

bool hasDocument(const TEmbeddedWB* browser) {
    return browser && !browser->url().isEmpty();
}

// The value of a script run in the program's own script world (page scripts cannot interfere),
// or none when the control went away, its renderer died or the application is quitting.
std::optional<QVariant> evaluate(TEmbeddedWB* browser, const QString& script) {
    struct State {
        bool done = false;
        QVariant value;
        LocalWait* wait = nullptr;
    };
    auto state = std::make_shared<State>();
    LocalWait wait(browser);
    state->wait = &wait;
    // The engine may answer after this call has given up waiting: the answer then goes nowhere.
    struct Detach {
        State* s;
        ~Detach() { s->wait = nullptr; }
    } detach{state.get()};
    bool gone = false; // a renderer that died never answers
    QObject::connect(browser->page(), &QWebEnginePage::renderProcessTerminated, wait.Context(),
                     [&] {
                         gone = true;
                         wait.Wake();
                     });
    browser->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                   [state](const QVariant& value) {
                                       state->value = value;
                                       state->done = true;
                                       if (state->wait)
                                           state->wait->Wake();
                                   });
    if (wait.Until([&] { return state->done || gone; }) != WaitEnd::Done || !state->done)
        return std::nullopt;
    return state->value;
}

// Text sizes as zoom factors, smallest to largest.
constexpr double kZoomFactors[] = {0.7, 0.85, 1.0, 1.15, 1.3};

int zoomLevel(double factor) {
    int best = ZoomMedium;
    for (int i = ZoomSmallest; i <= ZoomLargest; ++i)
        if (qAbs(kZoomFactors[i] - factor) < qAbs(kZoomFactors[best] - factor))
            best = i;
    return best;
}

void execCommand(TEmbeddedWB* browser, bool useGroup, int command, const QVariant& in,
                 QVariant* out) {
    QWebEnginePage* page = browser->page();
    if (useGroup) {
        if (command == HTMLID_VIEWSOURCE)
            page->triggerAction(QWebEnginePage::ViewSource);
        return;
    }
    static const std::pair<int, QWebEnginePage::WebAction> actions[] = {
        {OLECMDID_SAVEAS, QWebEnginePage::SavePage},    {OLECMDID_CUT, QWebEnginePage::Cut},
        {OLECMDID_COPY, QWebEnginePage::Copy},          {OLECMDID_PASTE, QWebEnginePage::Paste},
        {OLECMDID_UNDO, QWebEnginePage::Undo},          {OLECMDID_REDO, QWebEnginePage::Redo},
        {OLECMDID_SELECTALL, QWebEnginePage::SelectAll}};
    for (auto [id, action] : actions)
        if (id == command) {
            // The engine selects in the focused frame only: the page takes the focus first,
            // as it has it whenever a person selects in it.
            if (action == QWebEnginePage::SelectAll && !browser->hasFocus())
                browser->setFocus(Qt::OtherFocusReason);
            page->triggerAction(action);
            return;
        }
    if (command == OLECMDID_ZOOM) {
        bool ok = false;
        const int level = in.toInt(&ok);
        if (ok)
            browser->setZoomFactor(
                kZoomFactors[qBound(int(ZoomSmallest), level, int(ZoomLargest))]);
        if (out)
            *out = zoomLevel(browser->zoomFactor());
    } else if (command == OLECMDID_GETZOOMRANGE && out) {
        *out = int(ZoomSmallest | (ZoomLargest << 16));
    }
}

} // namespace

bool HasHtmlDocument(TEmbeddedWB* browser) {
    if (!hasDocument(browser))
        return false;
    const std::optional<QVariant> type = evaluate(browser, QStringLiteral("document.contentType"));
    if (!type)
        return false;
    const QString t = type->toString();
    return t == QLatin1String("text/html") || t == QLatin1String("application/xhtml+xml");
}

void ExecDocumentCommand(TEmbeddedWB* browser, bool useGroup, int command, int option,
                         const QVariant& in, QVariant* out) {
    if (!hasDocument(browser))
        return;
    try {
        execCommand(browser, useGroup, command, in, out);
    } catch (...) {
        // A command that fails does nothing, as the callers expect.
    }
}

bool WaitForComplete(TEmbeddedWB* browser) {
    if (!browser)
        return false;
    LocalWait wait(browser);
    QObject::connect(browser, &QWebEngineView::loadFinished, wait.Context(),
                     [&wait] { wait.Wake(); });
    QPointer<TEmbeddedWB> b = browser;
    return wait.Until([&] { return b->ReadyState() == READYSTATE_COMPLETE; }) == WaitEnd::Done;
}

bool LoadPageAndWait(TEmbeddedWB* browser, const QString& address) {
    if (!browser)
        return false;
    QPointer<TEmbeddedWB> b = browser;
    const QUrl before = b->url();
    const QUrl target = TEmbeddedWB::AddressToUrl(address);
    // A move to an anchor of the same document loads nothing: it is done once the address is
    // there.
    const bool sameDocument = target.hasFragment() && target.adjusted(QUrl::RemoveFragment) ==
                                                          before.adjusted(QUrl::RemoveFragment);
    // The engine starts a navigation later; until it has started, the ready state still
    // describes the page before, so the wait follows this navigation's own start and finish.
    LocalWait wait(b);
    bool started = false;
    bool finished = false;
    QObject::connect(b, &QWebEngineView::loadStarted, wait.Context(), [&] {
        started = true;
        finished = false;
        wait.Wake();
    });
    QObject::connect(b, &QWebEngineView::loadFinished, wait.Context(), [&] {
        finished = started;
        wait.Wake();
    });
    QObject::connect(b, &QWebEngineView::urlChanged, wait.Context(), [&](const QUrl& url) {
        finished = finished || (sameDocument && url == target);
        wait.Wake();
    });
    // No history entry: the page goes into neither the history store nor the back list, where
    // it takes the place of the page in view.
    const bool recorded = b->AddToHistory;
    b->AddToHistory = false;
    if (before.isEmpty())
        b->Navigate(target);
    else
        b->RunScript(QStringLiteral("location.replace(%1)")
                         .arg(platform::ScriptString(target.toString(QUrl::FullyEncoded))));
    const bool done = wait.Until([&] { return finished; }) == WaitEnd::Done;
    if (b)
        b->AddToHistory = recorded;
    return done;
}

void PrintDocument(TEmbeddedWB* browser) {
    QPointer<TEmbeddedWB> b = browser;
    if (!HasHtmlDocument(browser) || !b)
        return;
    // The print command is enabled once the document is complete.
    if (b->ReadyState() != READYSTATE_COMPLETE)
        return;
    // The engine renders into the printer after this call may have stopped waiting (the
    // application quitting): the printer lives until the job has finished or the view is gone.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // The control's page settings: orientation and margins in millimetres. The engine draws
    // no page header or footer of its own, so their codes are not printed.
    const platform::TPrintOptions& options = b->PrintOptions;
    printer->setPageOrientation(options.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    printer->setPageMargins(
        QMarginsF(options.Margins[0], options.Margins[1], options.Margins[2], options.Margins[3]),
        QPageLayout::Millimeter);
    if (!Dialogs::ExecPrintDialog(printer.get())) {
        Dialogs::ShowMessage(QStringLiteral("Canceled by User"));
        return;
    }
    if (!b) {
        Dialogs::ShowMessage(QStringLiteral("Error While Printing"));
        return;
    }
    std::optional<bool> result;
    QObject::connect(
        b, &QWebEngineView::printFinished, b, [printer](bool) {}, Qt::SingleShotConnection);
    switch (printsToFile(printer.get()) ? printToFileAndWait(b, printer.get(), result)
                                        : printAndWait(b, printer.get(), result)) {
    case WaitEnd::Done:
        if (!*result)
            Dialogs::ShowMessage(QStringLiteral("Error While Printing"));
        break;
    case WaitEnd::Destroyed:
        Dialogs::ShowMessage(QStringLiteral("Error While Printing"));
        break;
    case WaitEnd::Quitting:
        break;
    }
}

namespace {
// The bytes the document was made from, as the engine fetches them again (from its cache where
// it may); none when they cannot be had.
std::optional<QByteArray> documentBytes(TEmbeddedWB* browser) {
    const QUrl url = browser->url();
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    // "x-user-defined" hands every byte over unchanged: 0x80..0xFF as U+F780..U+F7FF.
    const std::optional<QVariant> text = evaluate(
        browser, QStringLiteral("(function () { try { var x = new XMLHttpRequest();"
                                " x.open('GET', document.URL.replace(/#.*/, ''), false);"
                                " x.overrideMimeType('text/plain; charset=x-user-defined');"
                                " x.send(); return x.status === 200 ? x.responseText : null; }"
                                " catch (e) { return null; } })()"));
    if (!text || text->isNull() || text->typeId() != QMetaType::QString)
        return std::nullopt;
    const QString chars = text->toString();
    QByteArray bytes(chars.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < chars.size(); ++i)
        bytes[i] = char(chars[i].unicode() & 0xFF);
    return bytes;
}
} // namespace

bool SetDocumentCharset(TEmbeddedWB* browser, const QString& name) {
    const bool automatic =
        name == QLatin1String("_autodetect_all") || name == QLatin1String("_autodetect");
    const platform::CodePage charset = platform::CodePage::FromName(name.toUtf8());
    if (!automatic && !charset.IsValid())
        return false;
    QPointer<TEmbeddedWB> b = browser;
    if (!HasHtmlDocument(browser) || !b)
        return false;
    // The default encoding serves the pages that declare none; the engine has no override
    // for a document that declares its own or that it detected.
    b->settings()->setDefaultTextEncoding(automatic ? QString() : name);
    if (automatic) {
        // The engine decodes the page again by its own rules.
        try {
            b->Refresh();
        } catch (...) {
            // A failed refresh leaves the result as it is.
        }
        return true;
    }
    // So the page's own bytes are decoded in that charset and the document is written anew
    // from the text, in place: the address and the history stay as they are.
    const std::optional<QByteArray> bytes = documentBytes(b);
    if (!bytes || !b)
        return false;
    const QString text = charset.Decode(*bytes);
    const std::optional<QVariant> written = evaluate(
        b, QStringLiteral("(function () { document.open(); document.write(%1); document.close();"
                          " return true; })()")
               .arg(platform::ScriptString(text)));
    return written && written->toBool();
}

QStringList PageLinks(TEmbeddedWB* browser) {
    QStringList links;
    if (!hasDocument(browser))
        return links;
    const std::optional<QVariant> value = evaluate(
        browser, QStringLiteral("Array.from(document.links, function (l) { return l.href; })"));
    if (value)
        for (const QVariant& v : value->toList())
            links.append(v.toString());
    return links;
}

bool PrintToPrinter(TEmbeddedWB* browser, QPrinter* printer) {
    QPointer<TEmbeddedWB> b = browser;
    if (!printer || !HasHtmlDocument(browser) || !b || b->ReadyState() != READYSTATE_COMPLETE)
        return false;
    std::optional<bool> result;
    return printAndWait(b, printer, result) == WaitEnd::Done && *result;
}

bool PrintToPrinterOrFile(TEmbeddedWB* browser, QPrinter* printer) {
    QPointer<TEmbeddedWB> b = browser;
    if (!printer || !HasHtmlDocument(browser) || !b || b->ReadyState() != READYSTATE_COMPLETE)
        return false;
    if (!printsToFile(printer))
        return PrintToPrinter(b, printer);
    std::optional<bool> result;
    return printToFileAndWait(b, printer, result) == WaitEnd::Done && *result;
}

std::optional<QVariant> EvaluateInDocument(TEmbeddedWB* browser, const QString& script) {
    if (!hasDocument(browser))
        return std::nullopt;
    return evaluate(browser, script);
}

} // namespace WBFuncs
