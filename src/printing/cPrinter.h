#pragma once

#include "DeviceCaps.h"
#include "LogicalFont.h"
#include "PrintSurface.h"
#include "PrinterTarget.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace scrivio
{

class DialogRunner;
class Prompter;

// The printer device wrapper: one printer device context (a QPrinter with its settings, and the
// painter of the document being printed), the printer dialog, and the application's current
// printer. All coordinates are printer device pixels with the origin at the top-left corner of
// the printable area. Results follow the device calls they stand for: a positive value (or
// non-zero) is success, 0 or -1 failure; nothing is raised for them.
//
// A document is Start_Doc, then Start_Page ... End_Page per page, then End_Doc. The painter
// exists from the first Start_Page to End_Doc; a document without pages writes nothing.
//
// The PDF printer writes each document into a file of its own: the first into the named file,
// later ones of the same device context into "name-2.pdf", "name-3.pdf" (PdfFileNames), and
// pdfWritten tells where each one went.
class cPrinter : public QObject, public PrintSurface
{
    Q_OBJECT
public:
    // The print-dialog flags the print dialog passes: print setup (64) + return a device context (256).
    static constexpr qint32 kPrintSetup = 0x40;
    static constexpr qint32 kReturnDC = 0x100;

    // Opens a device context on the application's current printer (hDC stays 0 if that fails).
    explicit cPrinter(QObject *parent = nullptr);
    ~cPrinter() override;

    // --- members of the wrapper ---
    qint32 hDC() const;
    // 0 deletes the device context; the handle of the open one keeps it; any other value is error 380.
    void sethDC(qint32 handle);
    bool PrinterAvailable() const { return false; }
    // The device chosen in the last confirmed printer dialog, upper-cased; empty until then.
    QString DeviceName() const;

    qint32 LogPixels_X() const override { return caps().LogPixels_X; }
    qint32 LogPixels_Y() const override { return caps().LogPixels_Y; }
    qint32 Vert_Res() const override { return caps().Vert_Res; }
    qint32 Horz_Res() const override { return caps().Horz_Res; }
    qint32 Horz_Size() const { return caps().Horz_Size; }
    qint32 Vert_Size() const { return caps().Vert_Size; }
    qint32 Physical_Width() const { return caps().Physical_Width; }
    qint32 Physical_Height() const { return caps().Physical_Height; }
    qint32 PhysicalOffset_X() const override { return caps().PhysicalOffset_X; }
    qint32 PhysicalOffset_Y() const override { return caps().PhysicalOffset_Y; }
    // Twips per device pixel (56.7 twips per millimetre); error 11 while no device context is open.
    double TwipsPerPixelX() const { return caps().TwipsPerPixelX(); }
    double TwipsPerPixelY() const { return caps().TwipsPerPixelY(); }
    QString GetCaps() const;

    // Width and height of text in the current font, device pixels. 1 on success, 0 without a device context.
    qint32 GetTextExtentPoint_32(const QString &text, qint32 &width, qint32 &height) const override;
    // Shows the printer dialog (through the dialog runner) owned by owner. Confirmed: the dialog's
    // settings become the device context, SelectPrinter runs, 1 is returned. Cancelled: nothing
    // changes, 2 is returned.
    qint32 ShowPrinter(QWidget *owner, qint32 flags);
    // Replaces the device context by one on the application's current printer, default settings.
    void LoadDefaultPrinterDC();
    // Starts a document (empty name: the application title); opens the default device context
    // first when none is open; a document still in progress is ended first. The current line
    // becomes 0. Returns the job number (> 0) or -1 (a print queue that is gone or refuses jobs;
    // lastError() says which).
    qint32 Start_Doc(const QString &name) override;
    // -1 when the page cannot start (the PDF file cannot be written: lastError() names it).
    qint32 Start_Page() override;
    qint32 End_Page() override;
    // Ends the document: the PDF file is written, or the document handed to the print queue.
    // -1 when the file could not be written or the queue did not take or dropped the job
    // (lastError() says so, naming the file or the queue).
    qint32 End_Doc() override;
    // Why the last Start_Doc, Start_Page or End_Doc failed; empty after a Start_Doc that succeeded.
    QString lastError() const override { return mLastError; }
    qint32 Delete_DC();
    // Draws text with its top-left corner at (x, y); a negative y means the current line + 1.
    // The current line then advances by the line height (error 6 beyond 16 bits).
    qint32 Text_Out(const QString &text, qint32 x, qint32 y) override;
    // Creates the font (see LogicalFont for the height rule and its errors) and selects it. Returns 0.
    qint32 SetFont(qint16 points, const QString &faceName, qint32 weight, qint32 flags) override;
    qint32 DeleteFont() override;
    // Makes the first installed printer whose name matches the chosen device the current printer.
    // A failure is shown in an OK box and its number returned; 0 otherwise.
    qint32 SelectPrinter();

    // --- the Qt side, for the code that composes pages ---
    DeviceCaps caps() const;
    // The painter of the page being printed (Start_Page .. End_Page); null otherwise.
    QPainter *painter() const override;
    void setGreyImages(bool on) override;
    // The PDF printer while a page is open; its 1-bit images take the place of stand-ins once
    // the document is written (PdfPageImages).
    bool takesBilevelImages() const override;
    bool drawBilevel(const QRectF &target, const QImage &mono, const QByteArray &groupFour) override;
    // The device context's printer; null while hDC is 0.
    QPrinter *printer() const;
    qint16 currentLine() const { return mCurrentLine; }
    qint16 lineHeight() const { return mLineHeight; }
    qint32 fontHandle() const { return mFontHandle; }
    const LogicalFont &logicalFont() const { return mLogicalFont; }
    // The PDF file of the document in progress or of the last one ended; empty for other printers.
    QString outputFile() const;
    // The file the next document goes to while the device context is the PDF printer (opening
    // the default device context first when none is open); empty for a print queue.
    QString nextPdfFile();

    // Message boxes (SelectPrinter's failure) go here; none set: no box is shown.
    void setPrompter(Prompter *prompter) { mPrompter = prompter; }
    // The printer dialog is shown through this runner (not owned); none set: exec().
    void setDialogRunner(DialogRunner *runner) { mDialogRunner = runner; }

    // --- the application's current printer and the installed printers ---
    // The printer chosen last (SetCurrentPrinter, SelectPrinter, UsePrinterOption); until one is
    // chosen the system's default queue, else the first installed one, else the PDF printer
    // writing PdfFileNames::defaultFile().
    static PrinterTarget CurrentPrinter();
    static void SetCurrentPrinter(const PrinterTarget &target);
    // The container's printer option: "pdf:FILE" makes the PDF printer writing FILE current; any
    // other text names an installed printer (exact name). False, with a reason, when it cannot be
    // used (no such queue; a PDF file in a folder that does not exist or cannot be written).
    static bool UsePrinterOption(const QString &option, QString *reason = nullptr);
    // Forgets the chosen printer, so CurrentPrinter() follows the system again.
    static void ResetCurrentPrinter();
    static QList<PrinterTarget> InstalledPrinters();
    // The status text that tells the user where a PDF document went.
    static QString pdfWrittenText(const QString &file);

Q_SIGNALS:
    // A document of the PDF printer has been written to file.
    void pdfWritten(const QString &file);

private:
    struct DeviceContext;

    std::unique_ptr<DeviceContext> openDeviceContext(const PrinterTarget &target) const;
    void deleteDeviceContext();
    // A PDF context not from the dialog follows the file the container names after it opened.
    static void followPdfChoice(DeviceContext &dc);

    std::unique_ptr<DeviceContext> mDC;
    QString mRecordDeviceName; // device name of the device-mode record: at most 31 characters
    qint32 mFontHandle = 0;
    LogicalFont mLogicalFont;
    QFont mFont;
    qint16 mLineHeight = 0;
    qint16 mCurrentLine = 0;
    QString mLastError;
    Prompter *mPrompter = nullptr;
    DialogRunner *mDialogRunner = nullptr;
};

} // namespace scrivio
