/*
 * Drives the mail window's message view from end to end. Each test builds raw MIME text with the
 * helper functions, stores it and opens it by a list double-click, the mouse or a key. It then
 * checks what the view wrote to its temp folder, what the embedded page shows and which
 * attachments it lists. The fixture adds the shared steps: showing a message and waiting for the
 * page load, running script in the page and waiting for its answer, and scripting the answers to
 * the program's dialogs through Env.Responder. Two tests swap the static TMainForm::OpenDocument
 * hook and set it back to nullptr before their checks.
 */
#include "../window/MailWindowFixture.h"
#include "EmbeddedWB.h"
#include "LocalHttpServer.h"
#include "view/ViewFiles.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineScript>

namespace {

// Message lines from a text with "\n" line ends.
TclLines Lines(const QByteArray& text) {
    // Splits on every '\n' only, so a trailing newline yields a final empty line and any "\r"
    // stays inside its line; each piece becomes one message line.
    TclLines lines;
    for (const QByteArray& l : text.split('\n'))
        lines.append(l);
    return lines;
}

// Builds a fixed header block with Subject "View" and the given Content-Type, closed by the blank
// line that separates headers from body; the subject and sender checks rely on these values.
QByteArray Header(const QByteArray& contentType) {
    return "From: Sender <s@example.org>\nTo: r@example.org\nSubject: View\n"
           "Date: Sat, 12 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\nContent-Type: " +
           contentType + "\n\n";
}

// A multipart message with the boundary "b" (nested ones use "c").
QByteArray Multipart(const QByteArray& type, const QList<QByteArray>& parts,
                     const QByteArray& boundary = "b") {
    // Each part is introduced by "--boundary" on its own line, and the last part is followed by
    // "--boundary--" with no trailing newline: parts {A, B} with boundary "b" give
    // "--b\nA\n--b\nB\n--b--". The boundary must match the one named in the enclosing
    // Content-Type.
    QByteArray body;
    for (const QByteArray& p : parts)
        body += "--" + boundary + "\n" + p + "\n";
    return body + "--" + boundary + "--";
}

// nameParams is put verbatim after "attachment; ", so callers pass the whole filename parameter,
// whether quoted, an encoded word or the filename* form.
QByteArray Attachment(const QByteArray& nameParams, const QByteArray& data) {
    return "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
           "Content-Disposition: attachment; " +
           nameParams + "\n\n" + data.toBase64();
}

// Encodes a solid red image of the given size as PNG bytes; tests read the size back through
// naturalWidth, so images in one message get distinct widths to tell which file was loaded.
QByteArray Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The id is wrapped in angle brackets as the Content-ID, and the name parameter is left out
// entirely when name is empty, so the view has only the id to name the file by.
QByteArray Image(const QByteArray& id, const QByteArray& name, const QByteArray& png) {
    return "Content-Type: image/png" + (name.isEmpty() ? QByteArray() : "; name=\"" + name + '"') +
           "\nContent-Transfer-Encoding: base64\nContent-ID: <" + id + ">\n\n" + png.toBase64();
}

} // namespace

class MessageViewTest : public MailWindowTest {
protected:
    // Stores the message, opens the window and double-clicks its row; the body is then in view.
    void Show(const QByteArray& text) {
        // The store holds only this message, so row 0 is always this message.
        WriteStore({{Lines(text)}});
        Open();
        SelectRow(0);
        // The spy is made before the double-click so that a load finishing during the call is
        // still counted.
        QSignalSpy loaded(Form->wbBody, &QWebEngineView::loadFinished);
        Form->lvMessagesDblClick();
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    }
    // As a person opens it: a double-click on its row in the list.
    void OpenByMouse(const QByteArray& text) {
        WriteStore({{Lines(text)}});
        Open();
        QWidget* rows = List()->viewport();
        // Aims at the center of column 2 of the first row; the single click before the
        // double-click selects the row, as a person's first click would.
        const QPoint at = List()->visualRect(List()->model()->index(0, 2)).center();
        QSignalSpy loaded(Form->wbBody, &QWebEngineView::loadFinished);
        QTest::mouseClick(rows, Qt::LeftButton, {}, at);
        QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
        // Opening by the mouse must switch to page 1 of the page control; opening with Enter
        // elsewhere keeps page 0.
        ASSERT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 1);
    }
    QString Temp() const { return Env.File(QStringLiteral("Temp/")); }
    QByteArray BodyFile() const { return ReadFile(Temp() + QStringLiteral("htmlbody.htm")); }
    // Drops the first three bytes of the body file and decodes the rest as UTF-8, so body
    // comparisons see only what follows that prefix.
    QString BodyText() const { return QString::fromUtf8(BodyFile().mid(3)); }
    // A value the shown page computes (in the program's own script world).
    QVariant Eval(const QString& script) {
        // The script runs asynchronously; the callback stores the result and sets done, and
        // WaitFor spins until it does, failing the expectation with the script text if no answer
        // comes.
        bool done = false;
        QVariant value;
        Form->wbBody->RunScript(script, [&](const QVariant& v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; })) << qPrintable(script);
        return value;
    }
    // The text the shown page holds, as a person reads it.
    QString PageText() { return Eval("document.body.innerText").toString(); }
    QStringList Captions() const {
        QStringList captions;
        for (int i = 0; i < Form->lvAttach->count(); ++i)
            captions.append(Form->lvAttach->item(i)->text());
        return captions;
    }
    void SelectAttachment(int row) { Form->lvAttach->setCurrentRow(row); }
    // Save dialogs answer with this folder and the name offered; every other box with Yes.
    void SaveInto(const QString& folder) {
        // Creates the folder first, because the answer only names a path inside it.
        QDir().mkpath(folder);
        Env.Responder = [this, folder](const platform::DialogRequest& r) {
            // The value of every request is recorded, so Offered holds the name each save dialog
            // proposed, in order.
            Offered.append(r.value);
            if (r.kind == platform::DialogRequest::SaveFile)
                return platform::DialogAnswer{platform::mrOk, folder + r.value};
            return platform::DialogAnswer{platform::mrYes, {}};
        };
    }
    // Filled by SaveInto's responder and never cleared, so a test that calls SaveInto twice sees
    // both rounds.
    QStringList Offered;
};

// Each row shows one message: an HTML body is compared byte for byte with the written body file,
// and a plain one by the text of the page.
TEST_F(MessageViewTest, TheLastTextPartIsTheBodyAndAttachmentsAreListed) {
    const QByteArray plain = "Content-Type: text/plain; charset=us-ascii\n\nPlain words";
    const QByteArray html = "Content-Type: text/html; charset=us-ascii\n\n<p>Html words</p>";
    struct Row {
        const char* name;
        QByteArray message;
        const char* body; // an HTML body: the body file as written; a text: the page's text
        QStringList attachments;
        bool plain = false;
    };
    // In "alternative" the HTML part comes last and is chosen; in "html first" the plain part
    // comes last and wins, so the choice follows part order rather than type.
    const Row rows[] = {
        {"plain only",
         Header("text/plain; charset=us-ascii") + "Line one\nLine two",
         "Line one\nLine two",
         {},
         true},
        {"alternative",
         Header("multipart/alternative; boundary=\"b\"") + Multipart("alternative", {plain, html}),
         "<p>Html words</p>\r\n",
         {}},
        {"html first",
         Header("multipart/alternative; boundary=\"b\"") + Multipart("alternative", {html, plain}),
         "Plain words",
         {},
         true},
        {"nested",
         Header("multipart/mixed; boundary=\"b\"") +
             Multipart("mixed", {"Content-Type: multipart/alternative; boundary=\"c\"\n\n" +
                                     Multipart("alternative", {plain, html}, "c"),
                                 Attachment("filename=\"a.txt\"", "data")}),
         "<p>Html words</p>\r\n",
         {"a.txt"}},
    };
    // Show rewrites the store and opens it again for each row, so each row checks its own message.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Show(r.message);
        // HTML bodies are written with a "\r\n" line end, as the expected values show.
        EXPECT_EQ(r.plain ? PageText() : BodyText(), QString::fromLatin1(r.body));
        // Whatever the type, the view loads the one body file in the temp folder.
        EXPECT_EQ(Form->wbBody->url(), QUrl::fromLocalFile(Temp() + "htmlbody.htm"));
        EXPECT_EQ(Captions(), r.attachments);
        EXPECT_EQ(Find<QLineEdit>("edtSubject")->text(), "View");
        EXPECT_EQ(Find<QLineEdit>("edtFrom")->text(), "Sender <s@example.org>");
        EXPECT_EQ(Find<QComboBox>("cmbPriority")->currentText(), "Normal");
        EXPECT_EQ(Form->windowTitle(), "Mail Message Viewer");
        // Opening a message marks it read in the store on disk, not only in the window.
        EXPECT_TRUE(StoreOnDisk()->Items(0)->MarkedAsRead());
    }
}

TEST_F(MessageViewTest, EachTextOfAMixedMessageIsShownInItsOrder) {
    const QByteArray pdf = Attachment("filename=\"report.pdf\"", "%PDF-1.4");
    // The HTML version, with its own style element and a non-ASCII letter, is the last alternative
    // and so stands for the pair; its plain twin must not appear.
    const QByteArray alternative =
        "Content-Type: multipart/alternative; boundary=\"c\"\n\n" +
        Multipart("alternative",
                  {"Content-Type: text/plain; charset=us-ascii\n\nFirst as plain text",
                   "Content-Type: text/html; charset=utf-8\n\n<html><head><style>p { color: "
                   "navy; }</style></head><body><p>First <b>in M\xC3\xA4rz</b></p></body></html>"},
                  "c");
    struct Row {
        const char* name;
        QList<QByteArray> parts;
        QStringList shown; // in this order
        QStringList hidden;
    };
    // The second row ends with Latin-1 text full of markup characters and an unclosed comment,
    // which must come out as literal characters. The third row leaves a comment and a style
    // element unclosed, and neither may swallow the parts after it. In the fourth row the related
    // style sheet is a resource, not text.
    const Row rows[] = {
        {"text, file, text",
         {"Content-Type: text/plain; charset=us-ascii\n\nDear Ann,\nthe report:", pdf,
          "Content-Type: text/plain; charset=us-ascii\n\nKind regards,\nBo"},
         {"Dear Ann,\nthe report:", "Kind regards,\nBo"},
         {}},
        {"versions, file, text",
         {alternative, pdf,
          "Content-Type: text/plain; charset=iso-8859-1\n\n<b>Gr\xFC\xDF"
          "e</b> & <!-- no comment"},
         {QStringLiteral("First in M\u00e4rz"),
          QStringLiteral("<b>Gr\u00fc\u00dfe</b> & <!-- no comment")},
         {"First as plain text"}},
        {"html left open, file, text",
         {"Content-Type: text/html\n\n<p>Before</p><!-- cut", pdf,
          "Content-Type: text/html\n\n<p>Between</p><style>p { color: red; }", pdf,
          "Content-Type: text/plain\n\nAfter"},
         {"Before", "Between", "After"},
         {}},
        {"page with its style sheet, file, text",
         {"Content-Type: multipart/related; boundary=\"r\"\n\n" +
              Multipart("related",
                        {"Content-Type: text/html\n\n<p>The page</p>",
                         "Content-Type: text/css\nContent-ID: <s>\n\np { color: teal; }"},
                        "r"),
          pdf, "Content-Type: text/plain\n\nAfter"},
         {"The page", "After"},
         {"color: teal"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        OpenByMouse(Header("multipart/mixed; boundary=\"b\"") + Multipart("mixed", r.parts));
        const QString page = PageText();
        // at moves past each text found, so every later text must appear after the earlier one;
        // when a text is missing, at stays put so the remaining texts are still checked in order.
        qsizetype at = 0;
        for (const QString& text : r.shown) {
            const qsizetype found = page.indexOf(text, at);
            EXPECT_GE(found, at) << text.toStdString() << " in " << page.toStdString();
            at = found < 0 ? at : found + text.size();
        }
        for (const QString& text : r.hidden)
            EXPECT_FALSE(page.contains(text)) << text.toStdString();
        // A plain text is never read as markup.
        EXPECT_EQ(Eval("document.querySelectorAll('pre b').length").toInt(), 0);
        // r.parts.count(pdf) counts the identical attachment parts, so the third row expects two
        // "report.pdf" captions.
        EXPECT_EQ(Captions(), QStringList(r.parts.count(pdf), "report.pdf"));
    }
}

TEST_F(MessageViewTest, APlainTextBodyIsShownAsTheTextItIs) {
    // Markup, an address in angle brackets, an opened comment, blank lines and a long line.
    const QString text = QStringLiteral("Write to <henryi@oxy.edu> soon.\n"
                                        "\n"
                                        "  <b>x</b> & &amp;\n"
                                        "<!-- not a comment\n"
                                        "after the comment\n"
                                        "\n") +
                         QString(400, u'w');
    // The text is ASCII only, so the us-ascii charset in the header still fits the UTF-8 bytes.
    const QByteArray source = text.toUtf8();
    // text/x-log is a text subtype other than plain and must be shown the same way.
    for (const QByteArray type : {"text/plain; charset=us-ascii", "text/x-log"}) {
        SCOPED_TRACE(type.constData());
        Show(Header(type) + source);
        // innerText must give back the string exactly, with its blank lines and leading spaces.
        EXPECT_EQ(PageText(), text);
        EXPECT_EQ(Eval("document.getElementsByTagName('b').length").toInt(), 0);
        // A long line is wrapped inside the view, not scrolled beside it.
        EXPECT_LE(Eval("document.documentElement.scrollWidth").toInt(),
                  Eval("document.documentElement.clientWidth").toInt());
    }
}

// A name parameter alone does not make a text part an attachment; only Content-Disposition:
// attachment does, as the three rows trace.
TEST_F(MessageViewTest, ANamedTextThatIsNotAttachedIsTheBody) {
    const QByteArray note = "Content-Type: text/plain; charset=us-ascii; name=\"note.txt\"\n";
    struct Row {
        const char* name;
        QByteArray message;
        const char* body;
        QStringList attachments;
    };
    // The single part and the inline part each become the body with nothing listed; in the
    // attached row the first text is the body, and the note is listed by its name parameter
    // although its disposition carries no filename.
    const Row rows[] = {
        {"single part",
         Header("text/plain; charset=us-ascii; name=\"note.txt\"") + "The note",
         "The note",
         {}},
        {"inline in a list",
         Header("multipart/mixed; boundary=\"b\"") +
             Multipart("mixed", {note + "Content-Disposition: inline; filename=\"note.txt\"\n\n"
                                        "The note"}),
         "The note",
         {}},
        {"attached",
         Header("multipart/mixed; boundary=\"b\"") +
             Multipart("mixed", {"Content-Type: text/plain\n\nThe letter",
                                 note + "Content-Disposition: attachment\n\nThe note"}),
         "The letter",
         {"note.txt"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Show(r.message);
        EXPECT_EQ(PageText(), QLatin1String(r.body));
        EXPECT_EQ(Captions(), r.attachments);
    }
}

TEST_F(MessageViewTest, AKoi8rHtmlMailShowsItsOwnLetters) {
    // "Привет, мир" in KOI8-R, and a page that declares that charset for itself.
    const QByteArray koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2";
    Show(Header("text/html; charset=koi8-r") +
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
         "</head><body><p id=\"t\">" +
         koi8 + "</p></body></html>");
    const QString expected =
        QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440");
    // The body file is written in UTF-8 and names charset=utf-8, so the page reads the same
    // letters whatever encoding the mail used.
    EXPECT_TRUE(BodyText().contains(expected));
    EXPECT_TRUE(BodyText().contains("charset=utf-8"));
    // textContent shows that the page, as loaded, holds exactly the expected letters.
    EXPECT_EQ(Eval("document.getElementById('t').textContent").toString(), expected);
}

TEST_F(MessageViewTest, InlineImagesAreShownByTheirWholeContentIds) {
    // CID:Abc in capitals, an image without a name (written under its id), image1 beside image10.
    const QByteArray html = "Content-Type: text/html\n\n<img id=\"a\" src=\"CID:Abc\">"
                            "<img id=\"b\" src=\"cid:image1\"><img id=\"c\" src=\"cid:image10\">";
    // The first image's id is "abc" while the page asks for "CID:Abc", so the match ignores case;
    // "image1" must not pick up image10's file through a shared prefix.
    Show(Header("multipart/related; boundary=\"b\"") +
         Multipart("related",
                   {html, Image("abc", "red.png", Png(3, 3)), Image("image1", "", Png(1, 1)),
                    Image("image10", "M\xC3\xA4rz.png", Png(4, 4))}));
    // References are rewritten to file names beside the body file: the named image by its name,
    // the unnamed one by its id, and the non-ASCII name percent-encoded as UTF-8.
    EXPECT_TRUE(BodyText().contains("src=\"red.png\""));
    EXPECT_TRUE(BodyText().contains("src=\"image1\""));
    EXPECT_TRUE(BodyText().contains("src=\"M%C3%A4rz.png\""));
    EXPECT_EQ(Eval("document.getElementById('a').naturalWidth").toInt(), 3);
    EXPECT_EQ(Eval("document.getElementById('b').naturalWidth").toInt(), 1);
    EXPECT_EQ(Eval("document.getElementById('c').naturalWidth").toInt(), 4);
    EXPECT_EQ(Captions(), QStringList()); // inline images are not listed
}

TEST_F(MessageViewTest, AnAttachedImageTheBodyShowsIsShownAndListed) {
    // Some writers mark the pictures of an HTML mail as attachments.
    auto attached = [](const QByteArray& id, const QByteArray& name, const QByteArray& png) {
        return "Content-Type: image/png\nContent-Transfer-Encoding: base64\nContent-ID: <" + id +
               ">\nContent-Disposition: attachment" +
               (name.isEmpty() ? QByteArray() : "; filename=\"" + name + '"') + "\n\n" +
               png.toBase64();
    };
    const QByteArray html = "Content-Type: text/html\n\n<p>See</p><img id=\"x\" src=\"cid:x\">"
                            "<img id=\"y\" src=\"cid:part.2@y\">";
    struct Row {
        const char* name;
        QByteArray type;
    };
    // The same parts under multipart/related and under multipart/mixed must behave alike.
    for (const Row& r : {Row{"related", "related"}, Row{"mixed", "mixed"}}) {
        SCOPED_TRACE(r.name);
        OpenByMouse(Header("multipart/" + r.type + "; boundary=\"b\"") +
                    Multipart(r.type, {html, attached("x", "chart.png", Png(6, 4)),
                                       attached("part.2@y", "", Png(5, 3))}));
        EXPECT_EQ(Eval("document.getElementById('x').naturalWidth").toInt(), 6);
        EXPECT_EQ(Eval("document.getElementById('y').naturalWidth").toInt(), 5);
        // An attached image that the body refers to is both shown and listed; without a filename
        // the caption comes from the id with '.' and '@' removed, so "part.2@y" becomes "part2y".
        EXPECT_EQ(Captions(), QStringList({"chart.png", "part2y"}));
        // The images add no text, so the page text is the paragraph alone.
        EXPECT_EQ(PageText(), "See");
    }
}

TEST_F(MessageViewTest, NonAsciiAttachmentNamesAreListedAndSavedAsWritten) {
    // The first name is an encoded word inside a quoted filename; the second uses the filename*
    // form with a charset and percent escapes. Both must be decoded.
    Show(Header("multipart/mixed; boundary=\"b\"") +
         Multipart("mixed",
                   {"Content-Type: text/plain\n\nSee the files.",
                    Attachment("filename=\"=?utf-8?Q?M=C3=A4rz.pdf?=\"", "pdf bytes"),
                    Attachment("filename*=utf-8''%C3%9Cbersicht%20%E2%82%AC.txt", "txt bytes")}));
    const QString maerz = QStringLiteral("M\u00e4rz.pdf");
    const QString uebersicht = QStringLiteral("\u00dcbersicht \u20ac.txt");
    EXPECT_EQ(Captions(), QStringList({maerz, uebersicht}));
    // Attachments are written to the temp folder under their decoded names as soon as the message
    // is shown.
    EXPECT_EQ(ReadFile(Temp() + maerz), "pdf bytes");
    EXPECT_EQ(ReadFile(Temp() + uebersicht), "txt bytes");
    SaveInto(Env.File("saved/"));
    SelectAttachment(0);
    // Each save dialog is answered with the saved folder plus the offered name, so the file lands
    // there under the same decoded name.
    Trigger("mnuSaveFileAttachment");
    SelectAttachment(1);
    Trigger("mnuSaveFileAttachment");
    EXPECT_EQ(Offered, QStringList({maerz, uebersicht}));
    EXPECT_EQ(ReadFile(Env.File("saved/") + maerz), "pdf bytes");
    EXPECT_EQ(ReadFile(Env.File("saved/") + uebersicht), "txt bytes");
}

TEST_F(MessageViewTest, HostileAttachmentNamesStayInTheTempFolder) {
    // Writes the program's own accounts file and keeps its bytes, so the end of the test can prove
    // that an attachment of that name never overwrote it.
    TclMailAccounts account;
    account.Name = QStringLiteral("Me");
    account.Store(Env.File("accounts.dat"));
    const QByteArray accounts = ReadFile(Env.File("accounts.dat"));
    // Parent-relative, absolute, backslash and drive-letter paths, plus names that clash with the
    // body file and with the accounts file.
    const char* names[] = {"../../x",     "/etc/passwd",  "..\\\\x",
                           "C:\\\\x.exe", "htmlbody.htm", "accounts.dat"};
    QList<QByteArray> parts{"Content-Type: text/html\n\n<p>The body</p>"};
    for (const char* n : names)
        parts.append(Attachment("filename=\"" + QByteArray(n) + '"', QByteArray("data of ") + n));
    Show(Header("multipart/mixed; boundary=\"b\"") + Multipart("mixed", parts));
    // Only the last path component survives as the caption, so both backslash forms reduce to "x"
    // and "x.exe".
    EXPECT_EQ(Captions(),
              QStringList({"x", "passwd", "x", "x.exe", "htmlbody.htm", "accounts.dat"}));
    EXPECT_EQ(BodyText(), "<p>The body</p>\r\n");
    // Every file written lies in Temp; the program folder holds only the store files.
    QStringList written;
    // Walks every file under the program folder, hidden ones included, and collects paths relative
    // to it.
    QDirIterator it(Env.Folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written.append(QDir(Env.Folder()).relativeFilePath(it.next()));
    written.sort();
    // A second "x" becomes "x (2)", and the attachment named like the body becomes "htmlbody
    // (2).htm" because the body already holds that name.
    EXPECT_EQ(written, QStringList({"Temp/accounts.dat", "Temp/htmlbody (2).htm",
                                    "Temp/htmlbody.htm", "Temp/passwd", "Temp/x", "Temp/x (2)",
                                    "Temp/x.exe", "accounts.dat", "messages.dat"}));
    EXPECT_EQ(ReadFile(Temp() + "htmlbody (2).htm"), "data of htmlbody.htm");
    EXPECT_EQ(ReadFile(Temp() + "x (2)"), QByteArray("data of ") + names[2]);
    // The temp folder and its files are the user's alone.
    constexpr int modeBits = 0x7077; // owner, group, other
    // The mask keeps QFile's owner, group and other bits and drops the user bits: 0x7000 on the
    // folder is read, write and execute for the owner only, and 0x6000 on the files is read and
    // write for the owner with no execute.
    EXPECT_EQ(int(QFile::permissions(Temp())) & modeBits, 0x7000);
    for (const char* f : {"htmlbody.htm", "x", "accounts.dat"})
        EXPECT_EQ(int(QFile::permissions(Temp() + f)) & modeBits, 0x6000) << f;
    // Saving and opening "accounts.dat" opens the saved copy, never the program's own file.
    QList<QUrl> opened;
    // Replaces the static open hook with one that records each URL and reports success; it is set
    // to nullptr right after the double-click.
    TMainForm::OpenDocument = [&](const QUrl& url) {
        opened.append(url);
        return true;
    };
    SaveInto(Env.File("saved/"));
    // Row 5 is the attachment named accounts.dat; the double-click saves it through the dialog
    // into saved/ and opens that copy.
    SelectAttachment(5);
    Form->lvAttachDblClick();
    TMainForm::OpenDocument = nullptr;
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(Env.File("saved/accounts.dat"))}));
    EXPECT_EQ(ReadFile(Env.File("saved/accounts.dat")), "data of accounts.dat");
    // The program's own accounts file must still hold the bytes read before the mail was shown.
    EXPECT_EQ(ReadFile(Env.File("accounts.dat")), accounts);
    // The window's end empties the temp folder.
    Form.reset();
    EXPECT_EQ(QDir(Temp()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Each row double-clicks one attachment. The file is saved in every row, is never executable, and
// is opened only in the notes.txt row.
TEST_F(MessageViewTest, OpeningAsksFirstAndNeverRunsAProgram) {
    struct Row {
        const char* name;
        QByteArray data;
        int answer; // to "Do you want to open"
        bool opened;
    };
    // run.sh, start.desktop and doc.txt are answered Yes yet are not opened: the script name, the
    // desktop-entry name and data beginning with "#!" each stop the opening.
    const Row rows[] = {{"notes.txt", "words", platform::mrYes, true},
                        {"later.txt", "words", platform::mrNo, false},
                        {"run.sh", "rm -rf ~", platform::mrYes, false},
                        {"start.desktop", "[Desktop Entry]\nExec=x", platform::mrYes, false},
                        {"doc.txt", "#!/bin/sh\necho", platform::mrYes, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Show(Header("multipart/mixed; boundary=\"b\"") +
             Multipart("mixed", {"Content-Type: text/plain\n\nx",
                                 Attachment("filename=\"" + QByteArray(r.name) + '"', r.data)}));
        QStringList asked;
        // Save dialogs get a path in the program folder under the offered name; a box with a Yes
        // button gets the row's answer, and any other box gets Ok.
        Env.Responder = [&](const platform::DialogRequest& q) {
            asked.append(q.text);
            if (q.kind == platform::DialogRequest::SaveFile)
                return platform::DialogAnswer{platform::mrOk, Env.File(q.value)};
            return platform::DialogAnswer{q.buttons & platform::mbYes ? r.answer : platform::mrOk,
                                          {}};
        };
        int opened = 0;
        // Counts the calls; the comparison is always true, so the hook reports success.
        TMainForm::OpenDocument = [&](const QUrl&) { return ++opened > 0; };
        SelectAttachment(0);
        Form->lvAttachDblClick();
        TMainForm::OpenDocument = nullptr;
        EXPECT_EQ(opened, r.opened ? 1 : 0);
        EXPECT_EQ(ReadFile(Env.File(r.name)), r.data);
        EXPECT_FALSE(QFileInfo(Env.File(r.name)).isExecutable());
        // Two requests are expected; the second is the open question only when the row opens the
        // file or answers No, and otherwise it is some other box.
        ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
        EXPECT_EQ(asked[1].startsWith("Do you want to open"),
                  r.opened || r.answer == platform::mrNo)
            << asked.join(" | ").toStdString();
        // Cleared so that later dialogs are not answered through this row's captured references.
        Env.Responder = nullptr;
    }
}

TEST_F(MessageViewTest, TwoAttachmentsOfOneNameEachSaveTheirOwnBytes) {
    Show(Header("multipart/mixed; boundary=\"b\"") +
         Multipart("mixed",
                   {"Content-Type: text/plain\n\nx", Attachment("filename=\"same.txt\"", "first"),
                    Attachment("filename=\"same.txt\"", "second")}));
    EXPECT_EQ(Captions(), QStringList({"same.txt", "same.txt"}));
    // The second copy in the temp folder gets " (2)" before its extension, so the first copy is
    // not overwritten.
    EXPECT_EQ(ReadFile(Temp() + "same.txt"), "first");
    EXPECT_EQ(ReadFile(Temp() + "same (2).txt"), "second");
    // Row 1 is saved before row 0, each into its own folder, so the bytes must follow the row and
    // not the order of saving or the temp name.
    for (int row : {1, 0}) {
        const QString folder = Env.File(QStringLiteral("saved%1/").arg(row));
        SaveInto(folder);
        SelectAttachment(row);
        Trigger("mnuSaveFileAttachment");
        EXPECT_EQ(ReadFile(folder + "same.txt"), row == 0 ? "first" : "second");
    }
    // A cancelled dialog saves nothing.
    Env.Responder = nullptr;
    SelectAttachment(0);
    Trigger("mnuSaveFileAttachment");
    // FAttachmentOpenPath staying empty is how the test sees that nothing was saved.
    EXPECT_TRUE(Form->FAttachmentOpenPath.isEmpty());
}

TEST_F(MessageViewTest, AMailRunsNoScriptAndFetchesNothing) {
    // Every outside reference points at the local server, whose Requests list must stay empty to
    // the end.
    LocalHttpServer server;
    // A real PNG in the program folder, one level above the body file, must not load either
    // through a file URL or through "../".
    const QByteArray outside = Env.File("outside.png").toUtf8();
    ASSERT_TRUE(WriteFile(QString::fromUtf8(outside), Png(5, 5)));
    auto at = [&](const char* path) { return server.Url(QLatin1String(path)).toUtf8(); };
    const QByteArray html = "Content-Type: text/html\n\n<html><head><title>Mail</title>"
                            "<link rel=\"stylesheet\" href=\"" +
                            at("/style.css") +
                            "\">"
                            "<meta http-equiv=\"refresh\" content=\"1;url=" +
                            at("/refresh") +
                            "\">"
                            "<script>document.title = 'ran'; new Image().src = '" +
                            at("/script") +
                            "';</script>"
                            "</head><body><img src=\"" +
                            at("/track.gif") +
                            "\">"
                            "<iframe src=\"" +
                            at("/frame") +
                            "\"></iframe>"
                            "<div style=\"background: url(" +
                            at("/background") +
                            ")\">x</div>"
                            "<img id=\"out\" src=\"file://" +
                            outside +
                            "\"><img id=\"up\" src=\"../outside.png\">"
                            "<img id=\"in\" src=\"cid:pic\">"
                            "<a id=\"link\" href=\"" +
                            at("/link") +
                            "\">link</a>"
                            "<a id=\"blank\" target=\"_blank\" href=\"" +
                            at("/blank") +
                            "\">blank</a>"
                            "<a id=\"file\" href=\"file:///etc/passwd\">file</a></body></html>";
    Show(Header("multipart/related; boundary=\"b\"") +
         Multipart("related", {html, Image("pic", "pic.png", Png(2, 2))}));
    QList<QUrl> links;
    // Records the links the window hands on instead of opening them.
    Form->OnOpenLink = [&](const QUrl& url) { links.append(url); };
    // The refresh is set to one second, so after 1.5 seconds it would already have replaced the
    // page.
    QTest::qWait(1500); // past the page's refresh time
    // A script that ran would have set the title to "ran".
    EXPECT_EQ(Eval("document.title").toString(), "Mail");
    // The cid image is the only picture allowed to load.
    EXPECT_EQ(Eval("document.getElementById('in').naturalWidth").toInt(), 2);
    EXPECT_EQ(Eval("document.getElementById('out').naturalWidth").toInt(), 0);
    EXPECT_EQ(Eval("document.getElementById('up').naturalWidth").toInt(), 0);
    // Links open in the host's tab, never inside the view; a file link opens nowhere.
    // Real clicks: a page may follow a link for a person only.
    for (const char* id : {"file", "link", "blank"}) {
        // Gets the element's center in CSS pixels from the page; the result arrives as a two-item
        // list.
        const QVariantList box =
            Eval(QStringLiteral("(function(){var r = document.getElementById('%1')"
                                ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                "r.top + r.height / 2];})()")
                     .arg(QLatin1String(id)))
                .toList();
        ASSERT_EQ(box.size(), 2) << id;
        QWidget* surface = Form->wbBody->focusProxy();
        ASSERT_NE(surface, nullptr);
        // Page coordinates are scaled by the view's zoom into widget pixels before clicking the
        // focus proxy, the widget that receives input.
        QTest::mouseClick(surface, Qt::LeftButton, {},
                          QPoint(int(box[0].toDouble() * Form->wbBody->zoomFactor()),
                                 int(box[1].toDouble() * Form->wbBody->zoomFactor())));
        QTest::qWait(200);
    }
    // The file link must produce nothing, so exactly the two web links arrive; the extra wait
    // catches a late third link.
    EXPECT_TRUE(WaitFor([&] { return links.size() == 2; }));
    QTest::qWait(300);
    EXPECT_EQ(links, QList<QUrl>({QUrl(server.Url("/link")), QUrl(server.Url("/blank"))}));
    // The view still shows the body file, so no click navigated it.
    EXPECT_EQ(Form->wbBody->url(), QUrl::fromLocalFile(Temp() + "htmlbody.htm"));
    EXPECT_EQ(server.Requests, QStringList());
}

TEST_F(MessageViewTest, InsertAddsACopyOrReportsWhyNot) {
    Open(); // nothing shown yet: the page is editable
    QDir().mkpath(Env.File("in"));
    ASSERT_TRUE(WriteFile(Env.File("in/report.pdf"), "report"));
    QString pick = Env.File("in/missing.pdf");
    // The open-file dialog returns pick, which at first names a file that does not exist; every
    // other box is accepted.
    Env.Responder = [&](const platform::DialogRequest& r) {
        if (r.kind == platform::DialogRequest::OpenFile)
            return platform::DialogAnswer{platform::mrOk, pick};
        return platform::DialogAnswer{platform::mrOk, {}};
    };
    // The popup handler sets which menu items are enabled; with an empty list Save is off and
    // Insert is on.
    Form->lvAttachContextPopup();
    EXPECT_TRUE(Find<QAction>("mnuInsertFileAttachment")->isEnabled());
    EXPECT_FALSE(Find<QAction>("mnuSaveFileAttachment")->isEnabled());
    Trigger("mnuInsertFileAttachment");
    EXPECT_EQ(Captions(), QStringList());
    // The second box shown must name the missing file, and nothing is added.
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_TRUE(Env.Shown[1].text.contains("missing.pdf")) << Env.Shown[1].text;
    pick = Env.File("in/report.pdf");
    Trigger("mnuInsertFileAttachment");
    EXPECT_EQ(Captions(), QStringList({"report.pdf"}));
    // Inserting copies the file into the temp folder, and GetAttachmentFiles returns the path of
    // that copy, not of the picked file.
    EXPECT_EQ(ReadFile(Temp() + "report.pdf"), "report");
    QStringList files;
    Form->GetAttachmentFiles(files);
    EXPECT_EQ(files, QStringList({Temp() + "report.pdf"}));
    SelectAttachment(0);
    Form->lvAttachContextPopup();
    EXPECT_TRUE(Find<QAction>("mnuDeleteFileAttachment")->isEnabled());
    // Deleting removes both the list entry and the temp copy.
    Trigger("mnuDeleteFileAttachment");
    EXPECT_EQ(Captions(), QStringList());
    EXPECT_FALSE(QFile::exists(Temp() + "report.pdf"));
}

// A received message allows only saving a selected attachment: with no selection nothing is
// enabled, and the header fields are locked.
TEST_F(MessageViewTest, AReadOnlyMessageOffersOnlySave) {
    Show(Header("multipart/mixed; boundary=\"b\"") +
         Multipart("mixed",
                   {"Content-Type: text/plain\n\nx", Attachment("filename=\"a.txt\"", "a")}));
    Form->lvAttach->clearSelection();
    Form->lvAttachContextPopup();
    for (const char* name :
         {"mnuInsertFileAttachment", "mnuDeleteFileAttachment", "mnuSaveFileAttachment"})
        EXPECT_FALSE(Find<QAction>(name)->isEnabled()) << name;
    SelectAttachment(0);
    Form->lvAttachContextPopup();
    EXPECT_TRUE(Find<QAction>("mnuSaveFileAttachment")->isEnabled());
    EXPECT_FALSE(Find<QAction>("mnuDeleteFileAttachment")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("edtSubject")->isReadOnly());
    EXPECT_FALSE(Find<QComboBox>("cmbPriority")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cmbPriority")->count(), 3);
}

// The related part nested inside mixed supplies the body and its logo; the two attachments are
// listed, the first under its decoded name.
TEST_F(MessageViewTest, ANestedMessageShowsItsHtmlWithImagesAndListsItsAttachments) {
    const QByteArray html =
        "Content-Type: text/html; charset=utf-8\n\n<html><body><h2>Quarterly figures</h2>"
        "<p>Hello,<br>the figures for M\xC3\xA4rz are attached.</p><img id=\"logo\" "
        "src=\"cid:logo\"></body></html>";
    Show(Header("multipart/mixed; boundary=\"b\"") +
         Multipart("mixed",
                   {"Content-Type: multipart/related; boundary=\"c\"\n\n" +
                        Multipart("related", {html, Image("logo", "logo.png", Png(60, 20))}, "c"),
                    Attachment("filename=\"=?utf-8?Q?M=C3=A4rz.pdf?=\"", "pdf"),
                    Attachment("filename=\"notes.txt\"", "notes")}));
    EXPECT_EQ(Captions(), QStringList({QStringLiteral("M\u00e4rz.pdf"), "notes.txt"}));
    EXPECT_EQ(Eval("document.getElementById('logo').naturalWidth").toInt(), 60);
    EXPECT_EQ(Eval("document.body.innerText").toString().contains(QStringLiteral("M\u00e4rz")),
              true);
}

// A double-click on empty space under the rows must neither open the selected row nor switch
// pages.
TEST_F(MessageViewTest, ADoubleClickBelowTheRowsOpensNothing) {
    WriteStore({{MakeMessage("First")}, {MakeMessage("Second")}});
    Open();
    QTabWidget* pages = Find<QTabWidget>("PageControl1");
    QWidget* rows = List()->viewport();
    auto doubleClick = [&](QPoint at) {
        QTest::mouseClick(rows, Qt::LeftButton, {}, at);
        QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
    };
    // The second row, opened by the mouse.
    QSignalSpy loaded(Form->wbBody, &QWebEngineView::loadFinished);
    // Opens "Second", so the subject field holds that message before the double-click that hits no
    // row.
    doubleClick(List()->visualRect(List()->model()->index(1, 2)).center());
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    ASSERT_EQ(Find<QLineEdit>("edtSubject")->text(), "Second");
    // Back on the list, the first row selected, then a double-click under the last row.
    pages->setCurrentIndex(0);
    QTest::mouseClick(rows, Qt::LeftButton, {},
                      List()->visualRect(List()->model()->index(0, 2)).center());
    ASSERT_EQ(List()->currentIndex().row(), 0);
    // The point lies halfway between the bottom of the last row and the bottom of the viewport;
    // the two asserts prove it is inside the viewport and on no row.
    const int lastRowEnd = List()->rowViewportPosition(1) + List()->rowHeight(1);
    const QPoint below(rows->width() / 2, (lastRowEnd + rows->height()) / 2);
    ASSERT_LT(below.y(), rows->height());
    ASSERT_FALSE(List()->indexAt(below).isValid());
    doubleClick(below);
    EXPECT_EQ(pages->currentIndex(), 0);
    // The subject still shows "Second" and the first message stays unread, so the selected row was
    // not opened.
    EXPECT_EQ(Find<QLineEdit>("edtSubject")->text(), "Second");
    EXPECT_FALSE(StoreOnDisk()->Items(0)->MarkedAsRead());
}

// Enter shows the message and marks it read but, unlike a double-click, leaves the list page
// current.
TEST_F(MessageViewTest, EnterShowsTheMessageAndMarksItReadOnTheListPage) {
    WriteStore({{MakeMessage("Keyed")}});
    Open();
    SelectRow(0);
    QSignalSpy loaded(Form->wbBody, &QWebEngineView::loadFinished);
    QTest::keyClick(List(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>("edtSubject")->text(), "Keyed");
    EXPECT_EQ(PageText(), "Body");
    EXPECT_TRUE(StoreOnDisk()->Items(0)->MarkedAsRead());
}

TEST_F(MessageViewTest, ADraftIsShownEditable) {
    // Stored with msDraft and "X-Priority: 1", which the editor shows as High.
    WriteStore({{MakeMessage("Draft", {"X-Priority: 1"}), msDraft}});
    Open();
    SelectFolder(4);
    SelectRow(0);
    Form->lvMessagesDblClick();
    // A draft opens in the editor, with an editable sender and an enabled priority box.
    EXPECT_EQ(Form->windowTitle(), "Mail Message Editor");
    EXPECT_FALSE(Find<QLineEdit>("edtFrom")->isReadOnly());
    EXPECT_TRUE(Find<QComboBox>("cmbPriority")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cmbPriority")->currentText(), "High");
}

// Captures the printer's margins when the print dialog is raised, then sends the output to a PDF
// file so that the printing really runs.
TEST_F(MessageViewTest, PrintingUsesTheViewsMargins) {
    Show(Header("text/html") + "<p>Print me</p>");
    QMarginsF margins;
    const QString pdf = Env.File("printed.pdf");
    Env.Responder = [&](const platform::DialogRequest& r) {
        if (r.kind == platform::DialogRequest::Print) {
            margins = r.printer->pageLayout().margins(QPageLayout::Millimeter);
            r.printer->setOutputFileName(pdf);
        }
        return platform::DialogAnswer{platform::mrOk, {}};
    };
    Click("PrintBtn");
    for (qreal m : {margins.left(), margins.top(), margins.right(), margins.bottom()})
        EXPECT_NEAR(m, 19.05, 0.01);
    EXPECT_TRUE(ReadFile(pdf).startsWith("%PDF"));
}

// Switches between two messages three times; each open must replace the page, so the text of
// element t always follows the last row opened.
TEST_F(MessageViewTest, EachOpenedMessageReplacesTheShownBody) {
    const TclLines html{"Content-Type: text/html"};
    WriteStore({{MakeMessage("First", html, "<p id=\"t\">first</p>")},
                {MakeMessage("Second", html, "<p id=\"t\">second</p>")}});
    Open();
    for (int round = 0; round < 3; ++round)
        for (int row : {0, 1}) {
            SelectRow(row);
            Form->lvMessagesDblClick();
            const QString expected = row == 0 ? "first" : "second";
            // Polls the page instead of waiting for a load signal; the script returns '' while no
            // element t exists yet.
            EXPECT_TRUE(WaitFor([&] {
                return Eval("document.getElementById('t') ? "
                            "document.getElementById('t').textContent : ''")
                           .toString() == expected;
            })) << round
                << " " << row;
        }
}

// Both messages name their image image001.png but use different widths; opening rows 0, 1, 0 shows
// that each message loads its own picture and not the file left by the message before.
TEST_F(MessageViewTest, AnImageOfTheSameNameInTheNextMessageIsThatMessagesOwn) {
    auto message = [](int width) {
        return Lines(
            Header("multipart/related; boundary=\"b\"") +
            Multipart("related", {"Content-Type: text/html\n\n<img id=\"i\" src=\"cid:i\">",
                                  Image("i", "image001.png", Png(width, 2))}));
    };
    WriteStore({{message(7)}, {message(9)}});
    Open();
    for (int row : {0, 1, 0}) {
        SelectRow(row);
        QSignalSpy loaded(Form->wbBody, &QWebEngineView::loadFinished);
        Form->lvMessagesDblClick();
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
        EXPECT_EQ(Eval("document.getElementById('i').naturalWidth").toInt(), row == 0 ? 7 : 9)
            << row;
    }
}
