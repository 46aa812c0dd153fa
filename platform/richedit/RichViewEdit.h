#pragma once
#include "RVContent.h"
#include "RVHtml.h"
#include "RVNative.h"
#include "RVStyle.h"

#include <QTextEdit>
#include <functional>

namespace platform {

// The rich-text editor: a text edit whose formatting follows a style sheet. Every run of text
// has a text style number and every paragraph a paragraph style number (the formats carry
// them), and formatting commands change text by style conversion: the editor asks, for each
// text style in the selection, which style to use instead.
//
// Loading never touches the open document until the file has been read whole: a file that
// cannot be read, a damaged or a truncated one leaves the document as it was (LastError says
// why). A successful load replaces the document; the style sheet keeps its styles and gains
// those the file needs (the native format brings its own style sheet).
class TRichViewEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichViewEdit(QWidget* parent = nullptr);

    TRVStyle& Style() { return FStyle; }
    const TRVStyle& Style() const { return FStyle; }

    // The text style new text gets at the caret (that of the text before it), and the
    // paragraph style of the caret's paragraph.
    int CurTextStyleNo() const;
    int CurParaStyleNo() const;
    // Text typed next gets the style; with a selection the selection gets it.
    void SetCurTextStyleNo(int AStyleNo);
    // The caret's paragraphs (those of the selection) get the style.
    void SetCurParaStyleNo(int AParaNo);

    // Asks OnStyleConversion for each text style of the selection (AppliedToText true) and
    // gives each run the style answered; without a selection, for the current text style
    // (AppliedToText false), which text typed next then gets. One undo step.
    void ApplyStyleConversion(int AUserData);

    // Events. OnStyleConversion: (StyleNo, UserData, AppliedToText, NewStyleNo), NewStyleNo
    // starts as StyleNo. OnChange: the document was changed by editing (not by a load).
    // OnCurTextStyleChanged: the caret's text style number changed.
    std::function<void(int, int, bool, int&)> OnStyleConversion;
    std::function<void()> OnChange;
    std::function<void()> OnCurTextStyleChanged;

    bool Modified() const;
    void SetModified(bool AValue);

    // An empty document (one paragraph of style 0); the style sheet stays.
    void Clear();

    // Loading: true when the file was read and the document replaced.
    bool LoadRTF(const QString& AFileName);
    bool LoadRTFFromStream(const QByteArray& AData);
    // Plain text, one paragraph per line, in the given styles. LoadText: 8-bit text (see
    // ReadText); LoadTextW: UTF-16 text. A byte-order mark decides for both.
    bool LoadText(const QString& AFileName, int AStyleNo, int AParaNo);
    bool LoadTextW(const QString& AFileName, int AStyleNo, int AParaNo);
    // The editor's own format (see ReadRVF); RVFWarnings gives the warnings of the last load,
    // a failed one included.
    bool LoadRVF(const QString& AFileName);
    bool LoadRVFFromStream(const QByteArray& AData);
    int RVFWarnings() const { return FRVFWarnings; }
    QString LastError() const { return FLastError; }

    // Saving: files are written whole or not at all; false with LastError set on a failure.
    bool SaveRVF(const QString& AFileName);
    QByteArray SaveRVFToStream() const;
    bool SaveRTF(const QString& AFileName);
    QByteArray SaveRTFToStream() const;
    bool SaveText(const QString& AFileName, int ALineWidth);
    bool SaveTextW(const QString& AFileName, int ALineWidth);
    // HTML with a style sheet (SaveHTMLEx) or with inline formatting (SaveHTML); pictures are
    // written beside the page as AImagesPrefix1.png, AImagesPrefix2.jpg, ...
    bool SaveHTMLEx(const QString& AFileName, const QString& ATitle, const QString& AImagesPrefix,
                    int AOptions);
    bool SaveHTML(const QString& AFileName, const QString& ATitle, const QString& AImagesPrefix,
                  int AOptions);

    // The whole document apart from the widget, and its replacement by content.
    RVContent Content() const;
    void SetContent(const RVContent& AContent);
    // Content at the caret (replacing the selection); its styles join the style sheet.
    void InsertContent(const RVContent& AContent);
    // The selection as content.
    RVContent SelectionContent() const;

    // The clipboard format of the editor's own copies (its native format).
    static QString NativeMimeType();

    // Editing at the caret (replacing the selection).
    void InsertText(const QString& AText);
    void InsertPicture(const QString& AName, const TRVPicture& APicture,
                       TRVVAlign AVAlign = rvvaBaseline);
    // Appends a picture at the end of the document: to its last paragraph (AParaNo -1) or
    // as a new paragraph of style AParaNo.
    void AddPictureEx(const QString& AName, const TRVPicture& APicture, int AParaNo = -1,
                      TRVVAlign AVAlign = rvvaBaseline);
    // A rule line (a paragraph of its own) at the caret; AColor invalid: the text colour.
    void InsertBreak(int AWidth = 1, const QColor& AColor = QColor());
    // The clipboard's text as plain text; the clipboard's picture (false when it has none).
    void PasteTextW();
    bool PasteBitmap(bool ATextAsName = true);
    // The selection as plain text only.
    void CopyTextW();
    void DeleteSelection();

    QColor BackgroundColor() const { return FBackground; }
    void SetBackgroundColor(const QColor& AColor);

protected:
    // Copies carry the selection in the native format and as RTF beside the plain text.
    QMimeData* createMimeDataFromSelection() const override;
    // Drops and pastes: the native format, then RTF, then a picture, then plain text in the
    // current style; so all text keeps a style number.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QTextCharFormat StyleFormat(int AStyleNo) const;
    QTextImageFormat PictureFormat(const TRVPicture& APicture, TRVVAlign AVAlign);
    bool ReadFile(const QString& AFileName, QByteArray& AData);
    bool WriteFile(const QString& AFileName, const QByteArray& AData);
    void CheckCurTextStyle();

    TRVStyle FStyle;
    QColor FBackground;
    int FRVFWarnings = 0;
    QString FLastError;
    int FLastStyleNo = -1;
    bool FReplacing = false;
};

} // namespace platform
