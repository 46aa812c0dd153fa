/*
 * Drives the mail window's editor page through its buttons, menu commands, combo boxes and file
 * dialogs, and checks the rich-text content, style table, status panels, dialogs shown and files
 * written. The fixture routes every platform dialog to a responder that answers from queues a test
 * fills first (Files, Boxes, ChosenFont, ChosenColor) and records each request in Env.Shown. A
 * test therefore sets its answers, then clicks or triggers the command, then inspects the results.
 * SetUp opens the window and switches to the editor tab before each test body runs. Helpers read
 * the document as paragraphs of runs and map each run's style number onto the text-style table.
 */
#include "../../platform/richedit/RichEditTestUtil.h"
#include "../window/MailWindowFixture.h"
#include "richedit/RVNative.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <optional>

using platform::DialogAnswer;
using platform::DialogRequest;

namespace {

// A 1 x 1 GIF (the image plugins read GIF but do not write it).
const QByteArray kGif =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

} // namespace

// The mail window on its editor page; file dialogs answer from a queue with the filter entry
// chosen, boxes from a queue of results (else their first button).
class EditorPageTest : public MailWindowTest {
protected:
    // One queued answer to an open or save dialog; filterIndex is the filter entry the answer
    // reports as chosen, and 0 leaves the entry unsaid so the code under test picks one by the
    // file's type, as the "c.rtf" and "z.html" cases expect.
    struct FileAnswer {
        QString path; // empty: cancelled
        int filterIndex = 0;
    };
    // Consumed front-first, one per open or save dialog; an empty queue or a front entry with an
    // empty path answers Cancel.
    QList<FileAnswer> Files;
    // Message-box results consumed front-first; once the queue is empty a box gets Yes if it
    // offers Yes, else OK.
    QList<int> Boxes;
    std::optional<QFont> ChosenFont; // the font and colour dialogs' answers (else cancelled)
    // An invalid, default-constructed colour makes the colour dialog answer Cancel, which is how a
    // test cancels it after having set one.
    QColor ChosenColor;

    void SetUp() override {
        // Every dialog the window raises reaches this lambda; it captures this, so it reads the
        // queues the running test filled.
        Env.Responder = [this](const DialogRequest& r) -> DialogAnswer {
            if (r.kind == DialogRequest::OpenFile || r.kind == DialogRequest::SaveFile) {
                // A cancelled entry is still removed so the next queued answer lines up with the
                // next dialog; Files = {{}} cancels exactly one dialog.
                if (Files.isEmpty() || Files.first().path.isEmpty()) {
                    if (!Files.isEmpty())
                        Files.removeFirst();
                    return {platform::mrCancel, {}};
                }
                // Popping the answer lets a second dialog in the same command see the next entry.
                const FileAnswer f = Files.takeFirst();
                DialogAnswer a{platform::mrOk, f.path};
                a.filterIndex = f.filterIndex;
                return a;
            }
            // The font and colour dialogs answer OK only when the test supplied a value; otherwise
            // they fall through to the final Cancel.
            if (r.kind == DialogRequest::Font && ChosenFont) {
                DialogAnswer a{platform::mrOk, {}};
                a.font = *ChosenFont;
                return a;
            }
            if (r.kind == DialogRequest::Color && ChosenColor.isValid()) {
                DialogAnswer a{platform::mrOk, {}};
                a.color = ChosenColor;
                return a;
            }
            if (r.kind == DialogRequest::Message) {
                if (!Boxes.isEmpty())
                    return {Boxes.takeFirst(), {}};
                // With nothing queued, a Yes/No/Cancel question such as "Save file now?" defaults
                // to Yes.
                return {(r.buttons & platform::mbYes) ? platform::mrYes : platform::mrOk, {}};
            }
            return {platform::mrCancel, {}};
        };
        Open();
        // Index 2 of PageControl1 is the editor page; entering it sets the HTML save options and
        // fills the font list, as EnteringThePageSetsTheHtmlOptionsAndFillsTheFontList checks.
        Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
    }

    platform::TRichViewEdit* Body() const { return Form->txtBody; }
    QString Text() const { return Body()->toPlainText(); }
    // Panel 0 shows "Modified" or nothing, panel 1 "Style : n" for the caret's style.
    QString Panel(int i) const { return Form->StatusPanels[i]->text(); }
    // Sends real key events, so text goes through the editor's own input handling and marks the
    // document modified.
    void Type(const QString& text) { QTest::keyClicks(Body(), text); }
    // The anchor goes at from and the caret at to; Select(2, 0) selects backwards with the caret
    // at 0, and Select(n, n) places only a caret.
    void Select(int from, int to) {
        QTextCursor c = Body()->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        Body()->setTextCursor(c);
    }
    // The style numbers of the document's text runs, in order.
    QList<int> RunStyles() const {
        // Picture runs and empty text runs are skipped, so the list has one entry per visible
        // piece of text.
        QList<int> styles;
        for (const platform::RVPara& p : Body()->Content().Paras)
            for (const platform::RVRun& r : p.Runs)
                if (r.RunKind == platform::RVRun::rkText && !r.Text.isEmpty())
                    styles.append(r.StyleNo);
        return styles;
    }
    const platform::TFontInfo& StyleOf(int no) const { return Body()->Style().TextStyles[no]; }
    int StyleCount() const { return Body()->Style().TextStyles.Count(); }
    // Keeps the recorded requests of one kind in the order they were shown.
    QList<DialogRequest> Shown(DialogRequest::Kind kind) const {
        QList<DialogRequest> shown;
        for (const DialogRequest& r : Env.Shown)
            if (r.kind == kind)
                shown.append(r);
        return shown;
    }
    // A document that is not empty and counts as not changed.
    void Keep(const QString& text) {
        Type(text);
        // Clearing the flag lets a later open proceed without the save question.
        Body()->SetModified(false);
    }
};

TEST_F(EditorPageTest, BoldAddsABoldStyleOnceAndReusesItForTheSameStyle) {
    Type(QStringLiteral("one two"));
    const int plain = RunStyles().value(0);
    const int before = StyleCount();

    // Characters 0 to 3 are "one".
    Select(0, 3);
    Click("btnBold");
    // Bold adds exactly one style, a copy of the plain one with Bold set and the same font.
    ASSERT_EQ(StyleCount(), before + 1);
    const int bold = RunStyles().value(0);
    EXPECT_NE(bold, plain);
    EXPECT_TRUE(StyleOf(bold).Bold);
    EXPECT_FALSE(StyleOf(bold).Standard);
    EXPECT_EQ(StyleOf(bold).FontName, StyleOf(plain).FontName);
    EXPECT_EQ(Panel(1), QStringLiteral("Style : %1").arg(bold));
    EXPECT_EQ(Panel(0), QStringLiteral("Modified"));

    // The caret in plain text shows it as not bold; Bold on it reuses the bold style.
    Select(4, 7);
    // The caret in "two" is plain, so the toggle button is unpressed.
    EXPECT_FALSE(Find<QToolButton>("btnBold")->isChecked());
    Click("btnBold");
    EXPECT_EQ(StyleCount(), before + 1);
    // Bold over "two" splits the text into "one" bold, the space plain and "two" bold, reusing the
    // existing bold style instead of adding another.
    EXPECT_EQ(RunStyles(), (QList<int>{bold, plain, bold}));

    // Back in bold text the button is pressed; a click takes bold off again.
    Select(0, 3);
    EXPECT_TRUE(Find<QToolButton>("btnBold")->isChecked());
    Click("btnBold");
    // Clicking on text that is already bold maps it back to the plain style number.
    EXPECT_EQ(RunStyles().value(0), plain);
}

TEST_F(EditorPageTest, ASizeTypedIntoTheSizeBoxIsAppliedOnEnter) {
    const struct {
        const char* typed;
        int size;
    } cases[] = {{"14", 14}, {"13", 13}, {"abc", 10}, {"99999", 1638}};
    // Real mouse clicks and keyboard focus need the window to be active.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Type(QStringLiteral("sized"));
    auto* sizeBox = Find<QComboBox>("SizeList");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Select(0, 5);
        const int before = StyleOf(RunStyles().value(0)).Size;
        // The user clicks into the box, selects its text and types: every key goes where the
        // focus really is.
        QTest::mouseClick(sizeBox->lineEdit(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus == sizeBox || focus == sizeBox->lineEdit();
        }));
        // Ctrl+A selects the box's existing text so the typed keys replace it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        for (const char* key = c.typed; *key; ++key)
            QTest::keyClick(QApplication::focusWidget(), *key);
        // Before Enter nothing reaches the document: the text stays and the size keeps its old
        // value.
        EXPECT_EQ(Text(), QStringLiteral("sized"));
        EXPECT_EQ(sizeBox->currentText(), QLatin1String(c.typed));
        EXPECT_EQ(StyleOf(RunStyles().value(0)).Size, before);
        // Only Enter applies the size, and it hands focus back to the editor, checked at the
        // loop's end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(StyleOf(RunStyles().value(0)).Size, c.size);
        EXPECT_EQ(Text(), QStringLiteral("sized"));
        EXPECT_EQ(QApplication::focusWidget(), Body());
    }
}

TEST_F(EditorPageTest, ABareNameTakesTheExtensionOfTheChosenEntry) {
    // Puts in content without keystrokes, so there is something to save.
    Body()->InsertText(QStringLiteral("x"));
    const struct {
        int entry;
        const char* file;
        QByteArray starts;
    } cases[] = {{1, "letter.rvf", "NRVF"},
                 {2, "letter.rtf", "{\\rtf"},
                 {3, "letter.txt", "x"},
                 {5, "letter.htm", "<!DOCTYPE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A folder per entry, so entryList shows only the one file that save wrote.
        const QString folder = Env.File(QStringLiteral("entry%1/").arg(c.entry));
        QDir().mkpath(folder);
        // The name carries no extension; the entry chosen decides which one is appended and which
        // format is written.
        Files = {{folder + QStringLiteral("letter"), c.entry}};
        Trigger("Save1");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QLatin1String(c.file)});
        EXPECT_TRUE(ReadFile(folder + QLatin1String(c.file)).startsWith(c.starts));
    }
    // The extension a person typed stays.
    Files = {{Env.File(QStringLiteral("typed.doc")), 2}};
    Trigger("Save1");
    EXPECT_TRUE(ReadFile(Env.File(QStringLiteral("typed.doc"))).startsWith("{\\rtf"));
}

TEST_F(EditorPageTest, PickingAFontOrSizeFromTheListAppliesItToTheSelection) {
    auto* fonts = Find<QComboBox>("FontList");
    auto* sizes = Find<QComboBox>("SizeList");
    // Opens the popup and clicks the row inside it, as a user would, then waits for the popup to
    // close.
    auto pick = [](QComboBox* box, int row) {
        box->showPopup();
        QAbstractItemView* view = box->view();
        const QModelIndex index = box->model()->index(row, 0);
        // Scrolling first gives the row a visible rectangle to click.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        EXPECT_TRUE(WaitFor([&] { return !view->isVisible(); })) << box->objectName().toStdString();
    };
    ASSERT_GT(fonts->count(), 1);
    const QString font = fonts->itemText(1);
    Type(QStringLiteral("ab"));
    Select(0, 1);
    pick(fonts, 1);
    EXPECT_EQ(StyleOf(RunStyles().value(0)).FontName, font);
    // The entry shown at the caret, picked again for a wider selection, applies to all of it.
    Select(0, 2);
    pick(sizes, sizes->findText(QStringLiteral("14")));
    // Select(2, 0) leaves the caret at 0, inside the font already picked, so the box shows it;
    // picking that same entry must still apply to the whole selection although the box's current
    // entry does not change.
    Select(2, 0);
    ASSERT_EQ(fonts->currentText(), font);
    pick(fonts, 1);
    for (int style : RunStyles()) {
        EXPECT_EQ(StyleOf(style).FontName, font);
        EXPECT_EQ(StyleOf(style).Size, 14);
    }
    EXPECT_EQ(Form->focusWidget(), Body());
}

TEST_F(EditorPageTest, QuerySaveDocumentAsksOnlyWhenModified) {
    // An unmodified document asks nothing and allows the caller to proceed.
    EXPECT_TRUE(Form->QuerySaveDocument());
    EXPECT_TRUE(Env.Shown.isEmpty());

    Type(QStringLiteral("changed"));
    const QString file = Env.File(QStringLiteral("doc.rvf"));
    // Per case: the box's answer, the Save As answer, the expected result, whether the file is
    // written, and whether an error box follows.
    const struct {
        int answer;
        QString saveAs; // the Save As answer after Yes ("" cancels it)
        bool result;
        bool written;
        bool error;
    } cases[] = {{platform::mrCancel, {}, false, false, false},
                 {platform::mrNo, {}, true, false, false},
                 {platform::mrYes, {}, false, false, false},
                 // A save that fails is said to have failed, and the name is not kept.
                 {platform::mrYes, Env.File(QStringLiteral("none/doc.rvf")), false, false, true},
                 {platform::mrYes, file, true, true, false}};
    for (const auto& c : cases) {
        Env.Shown.clear();
        Boxes = {c.answer};
        // For No and Cancel this file answer is never consumed; the next iteration replaces it
        // anyway.
        Files = {{c.saveAs, 0}};
        EXPECT_EQ(Form->QuerySaveDocument(), c.result) << c.answer;
        ASSERT_FALSE(Env.Shown.isEmpty());
        const DialogRequest& asked = Env.Shown.first();
        EXPECT_EQ(asked.text, QStringLiteral("Save file now?"));
        EXPECT_EQ(asked.title, QStringLiteral("File was modified"));
        EXPECT_EQ(asked.buttons, platform::mbYes | platform::mbNo | platform::mbCancel);
        EXPECT_EQ(QFile::exists(file), c.written) << c.answer;
        // The document stays modified unless the save wrote the file.
        EXPECT_EQ(Body()->Modified(), !c.written) << c.answer;
        EXPECT_EQ(Env.ShownTexts().filter(QStringLiteral("Error during saving")).size(),
                  c.error ? 1 : 0)
            << c.answer;
    }
    // Only the last case wrote, in the native format by default, since its answer gave no entry.
    EXPECT_TRUE(ReadFile(file).startsWith("NRVF"));
    EXPECT_EQ(Panel(0), QString());
    // A successful Save As names the document, so the title becomes the file name.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("doc.rvf"));
    // Now named: the next question saves there without a dialog.
    Type(QStringLiteral(" again"));
    Env.Shown.clear();
    EXPECT_TRUE(Form->QuerySaveDocument());
    EXPECT_TRUE(Shown(DialogRequest::SaveFile).isEmpty());
    EXPECT_FALSE(Body()->Modified());
}

TEST_F(EditorPageTest, OpenCancelledByTheQuestionKeepsTheDocument) {
    Type(QStringLiteral("mine"));
    const QString file = Env.File(QStringLiteral("other.txt"));
    ASSERT_TRUE(WriteFile(file, "other"));
    // Cancel to the save question ends the command before the open dialog.
    Boxes = {platform::mrCancel};
    Files = {{file, 3}};
    Trigger("Open1");
    EXPECT_EQ(Text(), QStringLiteral("mine"));
    EXPECT_TRUE(Shown(DialogRequest::OpenFile).isEmpty());

    // The file answer queued above was never consumed, so this second open uses it after No skips
    // saving.
    Boxes = {platform::mrNo};
    Trigger("Open1");
    EXPECT_EQ(Text(), QStringLiteral("other"));
}

TEST_F(EditorPageTest, SaveWritesTheFormatOfTheChosenEntry) {
    Body()->InsertText(QStringLiteral("Grüße €"));
    // Per case: the entry, the name, the leading bytes, bytes that must appear and bytes that must
    // not, for text with non-ASCII characters.
    const struct {
        int entry;
        const char* name;
        QByteArray starts;
        QByteArray holds;
        QByteArray lacks;
    } cases[] = {
        {1, "a.rvf", "NRVF", "", ""},
        {2, "a.rtf", "{\\rtf", "Gr\\u252?\\u223?e \\u8364?", ""},
        {3, "a.txt",
         "Gr\xFC\xDF"
         "e \x80",
         "", ""},
        {4, "b.txt", QByteArrayLiteral("\xFF\xFEG\0r\0\xFC\0\xDF\0"), "", ""},
        {5, "a.html", "", "<style", ""},
        {6, "b.html", "", "Grüße €", "<style"},
    };
    for (const auto& c : cases) {
        const QString path = Env.File(QLatin1String(c.name));
        Files = {{path, c.entry}};
        Trigger("Save1");
        const QByteArray bytes = ReadFile(path);
        // On failure the first 40 bytes are printed as hex to show the encoding actually written.
        EXPECT_TRUE(bytes.startsWith(c.starts)) << c.name << ": " << bytes.left(40).toHex().data();
        EXPECT_TRUE(bytes.contains(c.holds)) << c.name;
        // An empty "lacks" means no check, since any byte array contains the empty one.
        if (!c.lacks.isEmpty()) {
            EXPECT_FALSE(bytes.contains(c.lacks)) << c.name;
        }
    }
    // An answer that does not say the entry: the entry of the file's type.
    Files = {{Env.File(QStringLiteral("c.rtf")), 0}};
    Trigger("Save1");
    EXPECT_TRUE(ReadFile(Env.File(QStringLiteral("c.rtf"))).startsWith("{\\rtf"));

    // The dialog keeps what the command set; a save neither names the document nor clears
    // its change.
    const DialogRequest asked = Shown(DialogRequest::SaveFile).last();
    EXPECT_EQ(asked.title, QStringLiteral("Save & Export"));
    EXPECT_EQ(Form->SaveDialog1.DefaultExt, QStringLiteral("rvf"));
    EXPECT_TRUE(Body()->Modified());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Norvalith Mail"));
    // Six cases plus c.rtf give seven save dialogs, and no message box appears between them.
    EXPECT_EQ(Env.Shown.size(), 7); // the seven save dialogs, no box
}

TEST_F(EditorPageTest, OpenReadsTheFileByTheChosenEntry) {
    // A document of the editor's own format with a bold run.
    platform::RVContent own;
    // The new bold style starts as a copy of style 0; FindOrAdd returns its index in the table.
    platform::TFontInfo bold = own.Styles.TextStyles[0];
    bold.Bold = true;
    const int b = own.Styles.TextStyles.FindOrAdd(0, bold);
    own.Paras = {platform::RVPara{
        0, false, 1, {}, {platform::RVRun{platform::RVRun::rkText, b, QStringLiteral("own"), {}}}}};
    const struct {
        int entry;
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {1, "a.rtf", "{\\rtf1\\ansi Gr\\'fc\\'df\\par two}", QStringLiteral("Grüß\ntwo")},
        {2, "w.txt", QByteArray("\xFF\xFEh\0i\0\r\0\n\0\xAC\x20", 12), QStringLiteral("hi\n€")},
        {2, "a.txt", "one\r\ntwo", QStringLiteral("one\ntwo")},
        {3, "b.txt", "caf\xE9", QStringLiteral("café")},
        {4, "u.txt", QByteArray("o\0k\0", 4), QStringLiteral("ok")},
        {5, "a.rvf", platform::WriteRVF(own), QStringLiteral("own")},
        // An answer that does not say the entry: the entry of the file's type.
        {0, "z.html", "<p>by type</p>", QStringLiteral("by type")},
        {6, "a.html", "<html><body><p>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</p></body></html>",
         QStringLiteral("été €")},
    };
    for (const auto& c : cases) {
        const QString path = Env.File(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        Env.Shown.clear();
        Files = {{path, c.entry}};
        Trigger("Open1");
        EXPECT_EQ(Text(), c.text) << c.name;
        // Only the open dialog appears; a successful load shows no box.
        ASSERT_EQ(Env.Shown.size(), 1)
            << c.name << ": " << Env.ShownTexts().join(u'|').toStdString();
        EXPECT_EQ(Env.Shown.first().title, QStringLiteral("Loading & Import"));
    }
    // Opening does not name the document: Save As is still asked for.
    Type(QStringLiteral("x"));
    // Opening left the document unnamed, so Yes brings up Save As; the empty file answer cancels
    // it and the query returns false.
    Boxes = {platform::mrYes};
    Files = {{}};
    EXPECT_FALSE(Form->QuerySaveDocument());
    EXPECT_EQ(Shown(DialogRequest::SaveFile).size(), 1);
}

TEST_F(EditorPageTest, UnicodeTextIntoANonUnicodeStyleIsWarnedAboutFirst) {
    // A copy of style 0 with Unicode off, made current before each open.
    platform::TFontInfo ansi = StyleOf(0);
    ansi.Unicode = false;
    const QString path = Env.File(QStringLiteral("w.txt"));
    ASSERT_TRUE(WriteFile(path, QByteArrayLiteral("\xFF\xFEo\0k\0")));
    const struct {
        int entry;
        bool warned;
    } cases[] = {{2, true}, {4, true}, {3, false}};
    for (const auto& c : cases) {
        Body()->SetCurTextStyleNo(Body()->Style().TextStyles.FindOrAdd(0, ansi));
        Env.Shown.clear();
        Files = {{path, c.entry}};
        Trigger("Open1");
        EXPECT_EQ(Text(), QStringLiteral("ok")) << c.entry;
        // The open dialog is first; the warning, when there is one, second.
        ASSERT_EQ(Env.Shown.size(), c.warned ? 2 : 1) << c.entry;
        if (c.warned) {
            EXPECT_EQ(Env.Shown[1].title, QStringLiteral("Warning"));
            EXPECT_EQ(Env.Shown[1].icon, platform::MsgIcon::Warning);
            EXPECT_EQ(
                Env.Shown[1].text,
                QStringLiteral("Loading/Inserting Unicode data using non-Unicode text style.\n"
                               "Text will be converted.\n"
                               "Choose \"Unicode\" style in combo to use Unicode text style"));
        }
    }
}

TEST_F(EditorPageTest, NativeFormatWarningsAreShownForNativeLoadsOnly) {
    // A native document with a picture that cannot be read: a warning when it is loaded.
    platform::RVContent c;
    platform::RVRun pic;
    pic.RunKind = platform::RVRun::rkPicture;
    pic.Pic.Data = "not a picture";
    pic.Pic.Size = QSize(4, 4);
    // A native document whose only run is a picture with data no image reader accepts.
    c.Paras = {platform::RVPara{0, false, 1, {}, {pic}}};
    const QByteArray whole = platform::WriteRVF(c);
    const QString warned = Env.File(QStringLiteral("warned.rvf"));
    const QString cut = Env.File(QStringLiteral("cut.rvf"));
    const QString badRtf = Env.File(QStringLiteral("bad.rtf"));
    ASSERT_TRUE(WriteFile(warned, whole));
    // Cutting the last four bytes makes the native load fail after the picture has been met.
    ASSERT_TRUE(WriteFile(cut, whole.chopped(4)));
    ASSERT_TRUE(WriteFile(badRtf, "{\\rtf1 unfinished"));

    Files = {{warned, 5}};
    Trigger("Open1");
    // The load succeeds and still reports the unknown picture format through RVFWarnings.
    EXPECT_EQ(Body()->RVFWarnings(), platform::rvfwUnknownPicFmt);
    EXPECT_EQ(Env.Shown.size(), 1); // a load that succeeds shows no box

    // A failed RTF load says nothing of the native format's warnings.
    Env.Shown.clear();
    Files = {{badRtf, 1}};
    Trigger("Open1");
    // The second request is the error box; the first is the open dialog.
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_EQ(Env.Shown[1].title, QStringLiteral("Error"));
    EXPECT_TRUE(Env.Shown[1].text.startsWith(QStringLiteral("Error during loading\n")));
    // The warnings left by the earlier native load must not leak into an RTF error.
    EXPECT_FALSE(Env.Shown[1].text.contains(QStringLiteral("picture"))) << Env.Shown[1].text;

    // A failed native load tells the warnings of that load.
    Env.Shown.clear();
    Files = {{cut, 5}};
    Trigger("Open1");
    ASSERT_EQ(Env.Shown.size(), 2);
    // A failed native load lists its own warnings in parentheses on the line after the heading.
    EXPECT_TRUE(Env.Shown[1].text.startsWith(
        QStringLiteral("Error during loading\n(unknown picture format;)\n")))
        << Env.Shown[1].text;
}

TEST_F(EditorPageTest, ADamagedFileLeavesTheDocumentAndSaysWhy) {
    // Taken before Keep, so this is the native form of the empty document; its first half is a cut
    // file.
    const QByteArray rvf = Body()->SaveRVFToStream();
    const struct {
        int entry;
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {1, "t.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 cut here"},
        {1, "n.rtf", "plain words"},
        {5, "t.rvf", rvf.left(rvf.size() / 2)},
        {5, "n.rvf", "NRVF"},
        {1, "missing.rtf", {}},
    };
    Keep(QStringLiteral("keep me"));
    for (const auto& c : cases) {
        const QString path = Env.File(QLatin1String(c.name));
        // The missing-file case writes nothing, so the path does not exist.
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(WriteFile(path, c.bytes));
        }
        Env.Shown.clear();
        Files = {{path, c.entry}};
        Trigger("Open1");
        // A failed load leaves the kept text as it was.
        EXPECT_EQ(Text(), QStringLiteral("keep me")) << c.name;
        ASSERT_EQ(Env.Shown.size(), 2) << c.name;
        const QStringList lines = Env.Shown[1].text.split(u'\n');
        EXPECT_EQ(lines.first(), QStringLiteral("Error during loading")) << c.name;
        // The message has at least a heading and a non-empty reason line.
        EXPECT_GE(lines.size(), 2) << c.name;
        EXPECT_FALSE(lines.last().isEmpty()) << c.name;
        EXPECT_EQ(Env.Shown[1].title, QStringLiteral("Error"));
    }
}

TEST_F(EditorPageTest, PicturesAreInsertedAndMetafilesRefused) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool atEnd; // GIFs go to the end of the document, the others to the caret
    } cases[] = {{"p.png", ImageBytes("PNG"), false},
                 {"p.bmp", ImageBytes("BMP"), false},
                 {"p.jpg", ImageBytes("JPG"), false},
                 {"p.ico", ImageBytes("ICO"), false},
                 {"p.gif", kGif, true}};
    for (const auto& c : cases) {
        Body()->Clear();
        Type(QStringLiteral("ab"));
        // The caret sits between "a" and "b".
        Select(1, 1);
        const QString path = Env.File(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        Files = {{path, 2}};
        Click("btnImage");
        // At the caret: "a", picture, "b"; at the end: "ab", picture.
        const QList<platform::RVRun> runs = Body()->Content().Paras.value(0).Runs;
        ASSERT_EQ(runs.size(), c.atEnd ? 2 : 3) << c.name;
        EXPECT_EQ(runs[1].RunKind, platform::RVRun::rkPicture) << c.name;
    }
    const DialogRequest asked = Shown(DialogRequest::OpenFile).last();
    EXPECT_EQ(asked.title, QStringLiteral("Inserting Image"));

    Body()->Clear();
    const QString wmf = Env.File(QStringLiteral("p.wmf"));
    // A file named as a metafile, which the image button is expected to refuse with an error box.
    ASSERT_TRUE(WriteFile(wmf, QByteArray::fromHex("d7cdc69a0000") + QByteArray(40, '\1')));
    Env.Shown.clear();
    Files = {{wmf, 1}};
    Click("btnImage");
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_EQ(Env.Shown[1].text, QStringLiteral("Cannot read picture from file ") + wmf);
    EXPECT_EQ(Env.Shown[1].title, QStringLiteral("Error"));
    EXPECT_EQ(Env.Shown[1].icon, platform::MsgIcon::Error);
    // The refused picture inserts nothing.
    EXPECT_EQ(Text(), QString());

    // Cancelled: nothing is inserted.
    Files = {{}};
    Click("btnImage");
    // A cancelled image dialog inserts nothing either.
    EXPECT_EQ(Text(), QString()); // a picture would show as an object character
}

TEST_F(EditorPageTest, PrintingAnEmptyDocumentPrintsNothing) {
    // Printed output goes to this file.
    Env.PrintFile = Env.File(QStringLiteral("out.pdf"));
    Click("btnPrint");
    // An empty document neither shows the print dialog nor writes the file.
    EXPECT_TRUE(Shown(DialogRequest::Print).isEmpty());
    EXPECT_FALSE(QFile::exists(Env.PrintFile));

    Type(QStringLiteral("to paper"));
    Click("btnPrint");
    EXPECT_EQ(Shown(DialogRequest::Print).size(), 1);
    EXPECT_TRUE(ReadFile(Env.PrintFile).startsWith("%PDF"));
}

TEST_F(EditorPageTest, EnteringThePageSetsTheHtmlOptionsAndFillsTheFontList) {
    // A fresh window still on its first page, so the page-entry effects can be seen before and
    // after the switch.
    Form.reset();
    Open();
    EXPECT_EQ(Form->HTMLSaveOptions, 0);
    Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
    EXPECT_EQ(Form->HTMLSaveOptions, platform::rvsoImageSizes | platform::rvsoUseCheckpointsNames);
    auto* fonts = Find<QComboBox>("FontList");
    EXPECT_GT(fonts->count(), 0);
    EXPECT_EQ(fonts->currentText(), QStringLiteral("Arial"));
}

TEST_F(EditorPageTest, TheFontDialogOffersTheCaretsFontAndAppliesTheChosenOne) {
    Type(QStringLiteral("text"));
    Select(0, 4);
    QFont chosen(QStringLiteral("Courier New"));
    chosen.setPointSize(16);
    chosen.setItalic(true);
    ChosenFont = chosen;
    Click("btnFont");
    // The dialog is offered the caret's font, Arial 10, and its chosen family, size and italic go
    // to the selection; bold stays off because the chosen font is not bold.
    const QList<DialogRequest> asked = Shown(DialogRequest::Font);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(asked[0].font.pointSize(), 10);
    const platform::TFontInfo& style = StyleOf(RunStyles().value(0));
    EXPECT_EQ(style.FontName, QStringLiteral("Courier New"));
    EXPECT_EQ(style.Size, 16);
    EXPECT_TRUE(style.Italic);
    EXPECT_FALSE(style.Bold);

    // The colour dialog colours the editor's background; cancelled, it leaves it.
    ChosenColor = QColor(10, 20, 30);
    // The chosen colour goes to the editor's background; the reset colour below cancels the dialog
    // and leaves it.
    Trigger("Background1");
    EXPECT_EQ(Body()->BackgroundColor(), QColor(10, 20, 30));
    ChosenColor = QColor();
    Trigger("Background1");
    EXPECT_EQ(Body()->BackgroundColor(), QColor(10, 20, 30));
}

TEST_F(EditorPageTest, ADroppedDownListPreviewsTheHighlightedEntry) {
    auto* sizes = Find<QComboBox>("SizeList");
    auto* panel = Find<QFrame>("SizePanel");
    auto* label = Find<QLabel>("SizeLabel");
    auto* timer = Find<QTimer>("SizeTimer");
    // Dropping the list shows the preview panel and starts the timer that follows the highlighted
    // entry.
    sizes->showPopup();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(timer->isActive());
    sizes->view()->setCurrentIndex(sizes->model()->index(sizes->findText("48"), 0));
    // The label takes the highlighted size only when the timer fires, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return label->font().pointSize() == 48; }));
    // The panel is sized around the label with a padding of 12 by 10.
    EXPECT_EQ(panel->width(), label->width() + 12);
    EXPECT_EQ(panel->height(), label->height() + 10);
    sizes->hidePopup();
    // Closing the list hides the panel and stops the timer.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(timer->isActive());
    // Only a highlight applies: the document kept its size.
    EXPECT_EQ(StyleOf(Body()->CurTextStyleNo()).Size, 10);

    auto* fonts = Find<QComboBox>("FontList");
    auto* sample = Find<QLabel>("FontLabel");
    ASSERT_GT(fonts->count(), 1);
    fonts->showPopup();
    EXPECT_TRUE(Find<QFrame>("FontPanel")->isVisible());
    fonts->view()->setCurrentIndex(fonts->model()->index(1, 0));
    ASSERT_TRUE(WaitFor([&] { return sample->font().family() == fonts->itemText(1); }));
    // The font panel pads its label by 25 across.
    EXPECT_EQ(Find<QFrame>("FontPanel")->width(), sample->width() + 25);
    fonts->hidePopup();
    EXPECT_FALSE(Find<QFrame>("FontPanel")->isVisible());
}

// A document made with the editor's own buttons and keys, saved in either HTML form and opened
// again, has the look it had: every run's font, size, bold, italic and underline, and every
// paragraph's alignment, indents and spacing.
TEST_F(EditorPageTest, BothHtmlFormsReadBackWhatTheEditorWrote) {
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::mouseClick(Body()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == Body(); }));
    // Keys go to whichever widget really has focus, as a user's would.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    };
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Plain bold italic under"));
    key(Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Second line"));
    key(Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("end"));
    // Selects `length` characters from `from` with the keyboard, and clicks the button.
    auto format = [&](int from, int length, const char* button) {
        key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < from; ++i)
            key(Qt::Key_Right);
        for (int i = 0; i < length; ++i)
            key(Qt::Key_Right, Qt::ShiftModifier);
        QTest::mouseClick(Find<QToolButton>(button), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == Body(); }));
    };
    // Offsets count Return as one position: "bold" is 6 to 10, "italic" 11 to 17, "under" 18 to
    // 23, and "Second" 24 to 30, which gets underline and then bold.
    format(6, 4, "btnBold");
    format(11, 6, "btnItalic");
    format(18, 5, "btnUnderline");
    format(24, 6, "btnUnderline");
    format(24, 6, "btnBold");
    // Two newlines mean three paragraphs; the fragment pins down the description of the "Second"
    // run after its two formats.
    const QString written = Describe(Body()->Content());
    ASSERT_EQ(written.count(u'\n'), 2) << written.toStdString();
    ASSERT_TRUE(written.contains(QStringLiteral("10bu - -] 'Second'"))) << written.toStdString();

    // Entries 5 and 6 are the two HTML forms of the save dialog.
    for (const auto& [entry, name] : {std::pair{5, "css.html"}, std::pair{6, "simple.html"}}) {
        SCOPED_TRACE(name);
        const QString path = Env.File(QLatin1String(name));
        Files = {{path, entry}};
        Trigger("Save1");
        ASSERT_TRUE(QFile::exists(path));
        // Saving as HTML leaves the document modified, so opening asks first; No skips the save.
        Boxes = {platform::mrNo}; // the document is not saved in the editor's own format
        // Both files are read back through entry 6.
        Files = {{path, 6}};
        Trigger("Open1");
        EXPECT_EQ(Describe(Body()->Content()), written);
    }
}
