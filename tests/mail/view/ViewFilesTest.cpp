/*
 * Checks the helpers that turn a stored message into files a browser can show. They replace cid:
 * references with file names, write the body file's bytes and charset declarations, build one page
 * from several body texts, choose temporary file names from attachment names and tell which files
 * must not be opened. Most tests drive a helper through a table of rows and compare its result.
 * The input is streamed into each failure message, so a failing row can be found. Only the last
 * test touches the disk, in a temporary directory that goes away with it.
 */
#include "view/ViewFiles.h"
#include "TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ViewFiles, CidReferencesAreReplacedOnlyWhenWhole) {
    // Two entries share the id "image1", and the first row expects "one.png", so the earlier entry
    // wins. The empty id must never match a bare "cid:". "Abc@x" against "CID:abc@X" shows that
    // the scheme and the id are both compared without case, and "a b.png" comes out with its space
    // as %20.
    const QList<TContentIdFile> files{{"image1", "one.png"},
                                      {"image10", "ten.png"},
                                      {"", "empty.png"},
                                      {"Abc@x", "a b.png"},
                                      {"image1", "second.png"}};
    struct Row {
        const char* html;
        const char* shown;
    };
    // A reference is replaced only when its whole id matches. "cid:image100" and "cid:image1.png"
    // stay as they are even though "image1" and "image10" are prefixes of them: digits and a dot
    // continue the id. "xcid:" is no scheme because a letter stands before it. Quotes are
    // optional, and the reference is also found inside CSS url() and in bare text.
    const Row rows[] = {
        {R"(<img src="cid:image1">)", R"(<img src="one.png">)"},
        {R"(<img src="cid:image10">)", R"(<img src="ten.png">)"},
        {R"(<img src='cid:image1'><img src=cid:image10>)",
         R"(<img src='one.png'><img src=ten.png>)"},
        {R"(<img src="CID:abc@X">)", R"(<img src="a%20b.png">)"},
        {R"(url(cid:image1))", R"(url(one.png))"},
        {R"(<img src="cid:image100">)", R"(<img src="cid:image100">)"},
        {R"(<img src="cid:image1.png">)", R"(<img src="cid:image1.png">)"},
        {R"(<img src="cid:">)", R"(<img src="cid:">)"},
        {R"(<a href="xcid:image1">)", R"(<a href="xcid:image1">)"},
        {R"(cid:image1)", R"(one.png)"},
        {R"(no references)", R"(no references)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReplaceCidReferences(QString::fromUtf8(r.html), files),
                  QString::fromUtf8(r.shown))
            << r.html;
    // A name outside ASCII is written as UTF-8 percent-escapes.
    EXPECT_EQ(ReplaceCidReferences("cid:m", {{"m", QStringLiteral("M\u00e4rz.png")}}),
              "M%C3%A4rz.png");
}

TEST(ViewFiles, TheBodyFileIsUtf8AndSaysSo) {
    const QByteArray bytes = BodyFileBytes(
        {QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"),
         QStringLiteral("<META CHARSET='windows-1251'>"),
         QStringLiteral("\u041f\u0440\u0438 \u20ac")});
    // The file starts with the three-byte UTF-8 byte order mark, which mid(3) skips before the
    // rest is decoded.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Both declarations are rewritten to utf-8, whatever their case, quoting or earlier charset.
    // Otherwise the browser would decode the UTF-8 bytes as koi8-r or windows-1251. Each line, the
    // last included, ends in CRLF.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
              QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                             "charset=utf-8\">\r\n<META CHARSET='utf-8'>\r\n\u041f\u0440\u0438 "
                             "\u20ac\r\n"));
}

TEST(ViewFiles, ABodyOfSeveralTextsShowsEachInItsOrder) {
    // One text is the page it always was.
    const QStringList html{"<p>a</p>", "<p>b</p>"};
    // A single HTML text comes back unchanged, and a single plain text gives exactly what
    // PlainTextPage gives. No texts give an empty page.
    EXPECT_EQ(BodyPage({{html, true}}), html);
    EXPECT_EQ(BodyPage({{{"<a>"}, false}}), PlainTextPage({"<a>"}));
    EXPECT_EQ(BodyPage({}), QStringList());
    // Texts only: one page, each text escaped in its own block.
    const QString plain = BodyPage({{{"one <b>"}, false}, {{"two &"}, false}}).join(u'\n');
    EXPECT_TRUE(plain.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(plain.endsWith("</body></html>"));
    // The texts appear in their order, each closing its own pre block, with an hr and a new pre
    // between them; < and & are written as entities.
    EXPECT_LT(plain.indexOf("one &lt;b&gt;</pre>"), plain.indexOf("<hr>\n<pre"));
    EXPECT_LT(plain.indexOf("<hr>"), plain.indexOf("two &amp;</pre>"));
    // An HTML text that leaves a comment or a raw-text element open has it ended before the
    // next text, which the browser would read as part of it.
    struct Row {
        const char* html;
        const char* end; // "" when nothing is left open
    };
    // The expected second line is the closer of whatever the HTML text left open, or the hr
    // separator when nothing is open. "<!-->" ends its comment at once. Raw-text elements are
    // matched by their whole name without case: "</Style >" closes style, while "</scripts>"
    // closes nothing and "<styles>" opens nothing. A tag cut short, as in "<textarea", first gets
    // its ">". No tag is read inside a comment, and no comment is read inside style.
    const Row rows[] = {{"<p>a</p>", ""},
                        {"<p>a<!-- cut", "-->"},
                        {"<!-- a --> b", ""},
                        {"<!-->b", ""},
                        {"<style>p { color: red; }", "</style>"},
                        {"<STYLE type=\"text/css\">p {}</Style >", ""},
                        {"<title>Mail", "</title>"},
                        {"<textarea", "></textarea>"},
                        {"<script>a</scripts>", "</script>"},
                        {"<styles>p", ""},
                        {"<p><!-- <style> -->", ""},
                        {"<style><!-- </style>", ""},
                        {"<xmp>a</xmp><!--", "-->"},
                        {"</style><noframes>", "</noframes>"}};
    for (const Row& r : rows) {
        const QStringList page = BodyPage({{{QString::fromUtf8(r.html)}, true}, {{"next"}, false}});
        // The size is asserted first so that indexing page[1] and taking last() cannot run past a
        // short page.
        ASSERT_GE(page.size(), 3) << r.html;
        EXPECT_EQ(page[0], QString::fromUtf8(r.html));
        EXPECT_EQ(page[1], *r.end ? QString::fromUtf8(r.end) : QStringLiteral("<hr>")) << r.html;
        EXPECT_EQ(page.last(), "next</pre>") << r.html;
    }
}

TEST(ViewFiles, TempNamesArePlainUnreservedAndUnused) {
    const QStringList used{"report.pdf", "report (2).pdf"};
    // taken compares without case, so "Report.PDF" collides with both used names.
    auto taken = [&](const QString& n) { return used.contains(n, Qt::CaseInsensitive); };
    struct Row {
        const char* name;
        const char* temp;
    };
    const Row rows[] = {{"../../x", "x"},
                        {"/etc/passwd", "passwd"},
                        {"..\\x", "x"},
                        {"C:\\x.exe", "x.exe"},
                        {"htmlbody.htm", "htmlbody (2).htm"},
                        {"HTMLBODY.HTM", "HTMLBODY (2).HTM"},
                        {"accounts.dat", "accounts.dat"},
                        {"..", "noname.dat"},
                        {"", "noname.dat"},
                        {"Report.PDF", "Report (3).PDF"},
                        {"a\x01:b", "b"},
                        {"a\x01"
                         "b",
                         "a_b"}};
    for (const Row& r : rows)
        EXPECT_EQ(TempFileName(QString::fromUtf8(r.name), taken), QString::fromUtf8(r.temp))
            << r.name;
}

TEST(ViewFiles, ProgramsAndScriptsAreNotOpened) {
    QTemporaryDir dir;
    struct Row {
        const char* name;
        QByteArray content;
        bool executable;
    };
    // Executables are told by extension (.sh, .desktop, .py, .exe), by a #! start when there is no
    // extension, and by the ELF signature. That literal is split after \x7f so that "E" is not
    // read as a hex digit, and it is padded with 60 zero bytes. PNG, PDF and text files are not
    // executables.
    const Row rows[] = {
        {"notes.txt", "plain words\n", false},
        {"photo.png", QByteArray::fromHex("89504e470d0a1a0a"), false},
        {"letter.pdf", "%PDF-1.4\n", false},
        {"run.sh", "echo hi\n", true},
        {"launch.desktop", "[Desktop Entry]\nExec=xterm\n", true},
        {"tool.py", "print(1)\n", true},
        {"setup.exe", "MZ\x90\x00", true},
        {"noext", "#!/bin/sh\necho hi\n", true},
        {"program",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01",
                    7) +
             QByteArray(60, '\0'),
         true},
    };
    for (const Row& r : rows) {
        const QString path = dir.filePath(QString::fromUtf8(r.name));
        ASSERT_TRUE(WriteFile(path, r.content));
        EXPECT_EQ(IsExecutableFile(path), r.executable) << r.name;
    }
    const QString bit = dir.filePath("data.txt");
    ASSERT_TRUE(WriteFile(bit, "words\n"));
    // A text file with only the owner's execute bit added is refused too, so the permission alone
    // is enough.
    QFile::setPermissions(bit, QFile::permissions(bit) | QFileDevice::ExeOwner);
    EXPECT_TRUE(IsExecutableFile(bit));
}
