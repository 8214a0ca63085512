#include "cPrinter.h"

#include "AppInfo.h"
#include "Conversions.h"
#include "CupsQueue.h"
#include "DialogRunner.h"
#include "PdfFileNames.h"
#include "PdfG4Images.h"
#include "PdfPageImages.h"
#include "PlatformError.h"
#include "PrinterSelection.h"
#include "Prompter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include <optional>

namespace scrivio
{

namespace
{

    // The application's current printer once one has been chosen, and a serial number that changes
    // with every choice (device contexts of the PDF printer follow a renamed file).
    std::optional<PrinterTarget> &chosenPrinter()
    {
        // An empty optional means that nothing was chosen; CurrentPrinter() then asks the system
        // on each call.
        static std::optional<PrinterTarget> chosen;
        return chosen;
    }

    quint64 &choiceSerial()
    {
        // Only compared for equality: a PDF context stores the value it was opened under, and a
        // different value later means that a choice was made since.
        static quint64 serial = 0;
        return serial;
    }

    qint32 nextHandle()
    {
        // Device contexts and fonts draw from the same counter. The first handle is 0x1001, which
        // leaves 0 free to mean none.
        static qint32 handle = 0x1000;
        return ++handle;
    }

    PrinterTarget targetOf(const QPrinterInfo &info)
    {
        // pdfFile stays empty, so isPdf() is false for an installed queue.
        PrinterTarget target;
        target.deviceName = info.printerName();
        target.driverName = info.makeAndModel();
        target.portName = info.location();
        return target;
    }

    // The device name a printer reports in the device-mode record: a 32-character field with its
    // terminating zero, so at most 31 characters.
    QString deviceNameOf(const QPrinter &printer)
    {
        const QString name
            = printer.outputFormat() == QPrinter::PdfFormat ? PrinterTarget::pdfDeviceName() : printer.printerName();
        return name.left(PrinterSelection::kNameLength);
    }

    // A printer for the dialog that starts from the settings of an open device context.
    std::unique_ptr<QPrinter> printerLike(const QPrinter &source)
    {
        // The printer or format is fixed before the settings are copied, since what a device
        // supports depends on it. Page ranges are not carried over.
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (source.outputFormat() == QPrinter::NativeFormat && !source.printerName().isEmpty()) {
            printer->setPrinterName(source.printerName());
        } else {
            // Also reached by a native printer without a name; the output file name may then be
            // empty, which ShowPrinter handles after the dialog.
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(source.outputFileName());
        }
        printer->setPageLayout(source.pageLayout());
        printer->setCopyCount(source.copyCount());
        printer->setCollateCopies(source.collateCopies());
        printer->setColorMode(source.colorMode());
        printer->setDuplex(source.duplex());
        return printer;
    }

    void nameDialogButtons(QPrintDialog &dialog)
    {
        // The platform dialog's buttons carry no names; scripted runs press them by these.
        if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
            if (QAbstractButton *ok = box->button(QDialogButtonBox::Ok))
                ok->setObjectName(QStringLiteral("cmdOK"));
            if (QAbstractButton *cancel = box->button(QDialogButtonBox::Cancel))
                cancel->setObjectName(QStringLiteral("cmdCancel"));
        }
    }

} // namespace

struct cPrinter::DeviceContext {
    qint32 handle = 0;
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    QVariant heldColourMode; // the document's colour mode while images are written as grey
    bool docStarted = false;
    bool pageOpen = false;
    // Zero tells Start_Page to open the painter and End_Doc that there is no output to check.
    int pagesStarted = 0;
    // Source of Start_Doc's job numbers; a new context starts again at 1.
    qint32 jobs = 0;

    // The PDF printer: the named file, whether it was a default name, how many documents were
    // written to it, and the choice of current printer it was taken from. A context from the
    // printer dialog keeps the file chosen there.
    bool pdf = false;
    // A print queue: the highest job number it had when the document started.
    int queueJobsBefore = 0;
    bool fromDialog = false;
    QString pdfBase;
    bool pdfBaseIsDefault = false;
    int pdfDocuments = 0;
    quint64 pdfSerial = 0;
    QString pdfFile;
    // The PDF printer's 1-bit page images of the document in progress.
    std::unique_ptr<PdfPageImages> placed;
};

cPrinter::cPrinter(QObject *parent)
    : QObject(parent)
{
    // A failure here is not final: Start_Doc and nextPdfFile try again while no context is open.
    LoadDefaultPrinterDC();
}

cPrinter::~cPrinter()
{
    if (mFontHandle != 0)
        DeleteFont();
    if (mDC)
        Delete_DC();
}

qint32 cPrinter::hDC() const
{
    return mDC ? mDC->handle : 0;
}

void cPrinter::sethDC(qint32 handle)
{
    // Tested first, so that handing back the open handle, or 0 while nothing is open, changes
    // nothing.
    if (handle == hDC())
        return;
    if (handle != 0)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("cPrinter"));
    deleteDeviceContext();
}

QString cPrinter::DeviceName() const
{
    // Comes from the dialog's record alone, so it does not follow SetCurrentPrinter or
    // LoadDefaultPrinterDC.
    return PrinterSelection::recordDeviceName(mRecordDeviceName);
}

DeviceCaps cPrinter::caps() const
{
    // Read from the printer on each call, so a changed page layout shows at once in the
    // measurements that the header's getters return.
    return mDC ? DeviceCaps::fromPrinter(*mDC->printer) : DeviceCaps {};
}

QString cPrinter::GetCaps() const
{
    return caps().capsText(DeviceName());
}

QPainter *cPrinter::painter() const
{
    // Null between End_Page and the next Start_Page although the painter still exists, which stops
    // drawing outside a page.
    return mDC && mDC->pageOpen ? mDC->painter.get() : nullptr;
}

QPrinter *cPrinter::printer() const
{
    return mDC ? mDC->printer.get() : nullptr;
}

QString cPrinter::outputFile() const
{
    return mDC && mDC->pdf ? mDC->pdfFile : QString();
}

qint32 cPrinter::GetTextExtentPoint_32(const QString &text, qint32 &width, qint32 &height) const
{
    // The caller's width and height are left as they were in this case.
    if (!mDC)
        return 0;
    // Measured against the printer, not the screen, so the results are in the same pixels that
    // Text_Out draws in.
    const QFontMetrics metrics(mFont, mDC->printer.get());
    width = metrics.horizontalAdvance(text);
    height = metrics.height();
    return 1;
}

// Leaves mDC alone, so ShowPrinter can open a context just to take its printer. Returns null when
// the queue is no longer known or the printer is not valid.
std::unique_ptr<cPrinter::DeviceContext> cPrinter::openDeviceContext(const PrinterTarget &target) const
{
    auto dc = std::make_unique<DeviceContext>();
    if (target.isPdf()) {
        dc->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        dc->printer->setOutputFormat(QPrinter::PdfFormat);
        dc->printer->setOutputFileName(target.pdfFile);
        dc->pdf = true;
        dc->pdfBase = target.pdfFile;
        dc->pdfBaseIsDefault = target.pdfFileIsDefault;
        // Marks the choice this file came from; followPdfChoice compares it later.
        dc->pdfSerial = choiceSerial();
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(target.deviceName);
        if (info.isNull())
            return nullptr;
        dc->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    if (!dc->printer->isValid())
        return nullptr;
    // Taken only after the checks, so a failed attempt uses up no handle.
    dc->handle = nextHandle();
    return dc;
}

void cPrinter::deleteDeviceContext()
{
    if (!mDC)
        return;
    if (mDC->painter && mDC->painter->isActive()) {
        // A document still in progress is abandoned, not printed.
        mDC->printer->abort();
        mDC->painter->end();
    }
    mDC.reset();
}

void cPrinter::LoadDefaultPrinterDC()
{
    // The old context goes first, with any document in progress; if opening the new one fails,
    // hDC() is 0 afterwards.
    deleteDeviceContext();
    mDC = openDeviceContext(CurrentPrinter());
}

// Takes over a newly named file and starts its numbering afresh. For example, a context that wrote
// two documents from "a.pdf" continues with document 1 of "b.pdf" once that file is chosen. If the
// current printer has become a queue, the context keeps its own file.
void cPrinter::followPdfChoice(DeviceContext &dc)
{
    const PrinterTarget current = CurrentPrinter();
    if (!dc.fromDialog && dc.pdfSerial != choiceSerial() && current.isPdf()) {
        // The container named another file for the PDF printer since this context opened.
        dc.pdfBase = current.pdfFile;
        dc.pdfBaseIsDefault = current.pdfFileIsDefault;
        dc.pdfDocuments = 0;
        dc.pdfSerial = choiceSerial();
    }
}

// Asks for the name with the same number that Start_Doc will use but does not advance
// pdfDocuments, so it can be called repeatedly for display.
QString cPrinter::nextPdfFile()
{
    if (!mDC)
        LoadDefaultPrinterDC();
    if (!mDC || !mDC->pdf)
        return {};
    followPdfChoice(*mDC);
    int n = mDC->pdfDocuments + 1;
    return PdfFileNames::next(mDC->pdfBase, n, mDC->pdfBaseIsDefault);
}

qint32 cPrinter::Start_Doc(const QString &name)
{
    if (!mDC)
        LoadDefaultPrinterDC();
    if (!mDC)
        return -1;
    if (mDC->docStarted) {
        // A document left unfinished (its printing failed half-way) is ended with the pages it
        // has, so that the device context can print again.
        End_Doc();
    }
    DeviceContext &dc = *mDC;
    mLastError.clear();
    if (!dc.pdf) {
        // A queue that was removed or stopped taking jobs since it was chosen prints nothing.
        mLastError = CupsQueue::refusal(dc.printer->printerName());
        if (!mLastError.isEmpty())
            return -1;
        dc.queueJobsBefore = CupsQueue::lastJobId(dc.printer->printerName());
    }
    dc.printer->setDocName(name.isEmpty() ? AppInfo::title() : name);
    if (dc.pdf) {
        followPdfChoice(dc);
        int n = dc.pdfDocuments + 1;
        dc.pdfFile = PdfFileNames::next(dc.pdfBase, n, dc.pdfBaseIsDefault);
        dc.pdfDocuments = n;
        dc.printer->setOutputFileName(dc.pdfFile);
        dc.placed = PdfPageImages::fitsQtsWriter() ? std::make_unique<PdfPageImages>() : nullptr;
    }
    dc.docStarted = true;
    dc.pageOpen = false;
    dc.pagesStarted = 0;
    mCurrentLine = 0;
    return ++dc.jobs;
}

qint32 cPrinter::Start_Page()
{
    // The line goes back to the top even when the page is refused below.
    mCurrentLine = 0;
    // An open page must be closed with End_Page first; a second Start_Page in a row is refused and
    // adds no page.
    if (!mDC || !mDC->docStarted || mDC->pageOpen)
        return -1;
    DeviceContext &dc = *mDC;
    // QPainter::begin() already provides the first page, so newPage() is called from the second
    // page on; calling it for the first would leave a blank sheet.
    if (dc.pagesStarted == 0) {
        dc.painter = std::make_unique<QPainter>();
        if (!dc.painter->begin(dc.printer.get())) {
            // With no painter and pagesStarted still 0, a later Start_Page tries to begin again,
            // and End_Doc finds nothing to end.
            dc.painter.reset();
            mLastError = dc.pdf ? QStringLiteral("The PDF file \"") + QDir::toNativeSeparators(dc.pdfFile)
                    + QStringLiteral("\" cannot be written.")
                                : QStringLiteral("The printer \"") + dc.printer->printerName()
                    + QStringLiteral("\" cannot start a page.");
            return -1;
        }
    } else if (!dc.printer->newPage()) {
        return -1;
    }
    ++dc.pagesStarted;
    dc.pageOpen = true;
    return 1;
}

qint32 cPrinter::End_Page()
{
    if (!mDC || !mDC->pageOpen)
        return -1;
    // Only stops further drawing. The page itself is finished by the next newPage() or by End_Doc.
    mDC->pageOpen = false;
    return 1;
}

qint32 cPrinter::End_Doc()
{
    if (!mDC || !mDC->docStarted)
        return -1;
    DeviceContext &dc = *mDC;
    dc.docStarted = false;
    dc.pageOpen = false;
    bool ok = true;
    if (dc.painter) {
        ok = dc.painter->end();
        dc.painter.reset();
    }
    const std::unique_ptr<PdfPageImages> placed = std::move(dc.placed);
    if (!ok) {
        mLastError = dc.pdf ? QStringLiteral("The PDF file \"") + QDir::toNativeSeparators(dc.pdfFile)
                + QStringLiteral("\" could not be written.")
                            : QStringLiteral("The printer \"") + dc.printer->printerName()
                + QStringLiteral("\" could not take the document.");
        return -1;
    }
    if (!dc.pdf && dc.pagesStarted > 0) {
        // Qt hands the document to the queue as the painter ends; whether the queue took it
        // only the scheduler can tell.
        mLastError = CupsQueue::jobFailure(dc.printer->printerName(), dc.queueJobsBefore);
        if (!mLastError.isEmpty())
            return -1;
    }
    if (dc.pdf && dc.pagesStarted > 0) {
        // Scanned pages are kept in group 4, as their files hold them, and the placed images put
        // in; without placed images a file that cannot be rewritten stays as Qt wrote it.
        if (!PdfG4Images::rewriteFile(dc.pdfFile, placed.get())) {
            mLastError = QStringLiteral("The PDF file \"") + QDir::toNativeSeparators(dc.pdfFile)
                + QStringLiteral("\" could not be written.");
            return -1;
        }
        Q_EMIT pdfWritten(dc.pdfFile);
    }
    return 1;
}

void cPrinter::setGreyImages(bool on)
{
    if (!mDC || !mDC->printer)
        return;
    // The PDF engine reads its colour mode as each image is written, so it may change mid-page;
    // the mode chosen for the document comes back afterwards.
    QPrintEngine *engine = mDC->printer->printEngine();
    if (!engine)
        return;
    if (on) {
        // Held only on the first switch to grey; a repeated call would otherwise store grey itself
        // and lose the document's mode.
        if (!mDC->heldColourMode.isValid())
            mDC->heldColourMode = engine->property(QPrintEngine::PPK_ColorMode);
        engine->setProperty(QPrintEngine::PPK_ColorMode, QPrinter::GrayScale);
    } else if (mDC->heldColourMode.isValid()) {
        engine->setProperty(QPrintEngine::PPK_ColorMode, mDC->heldColourMode);
        // An invalid value means that nothing is held, so switching off twice does no harm.
        mDC->heldColourMode = QVariant();
    }
}

bool cPrinter::takesBilevelImages() const
{
    return mDC && mDC->pdf && mDC->pageOpen && mDC->painter && mDC->placed;
}

bool cPrinter::drawBilevel(const QRectF &target, const QImage &mono, const QByteArray &groupFour)
{
    if (!takesBilevelImages())
        return false;
    const QImage standIn = mDC->placed->add(mono, groupFour);
    if (standIn.isNull())
        return false;
    // Qt's PDF engine maps an image's rectangle onto target whatever its pixel size, so the
    // stand-in's place is the image's.
    QPainter &p = *mDC->painter;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, standIn);
    p.restore();
    return true;
}

qint32 cPrinter::Delete_DC()
{
    if (!mDC)
        return 0;
    deleteDeviceContext();
    return 1;
}

qint32 cPrinter::Text_Out(const QString &text, qint32 x, qint32 y)
{
    // With a line height of 50, the first such text of a page is drawn at y = 1 and the next at y
    // = 51.
    if (y < 0)
        y = qint32(mCurrentLine) + 1;
    qint32 result = 0;
    if (QPainter *p = painter()) {
        p->setFont(mFont);
        // drawText() takes the baseline, so the ascent is added to make y the top of the text.
        p->drawText(x, y + p->fontMetrics().ascent(), text);
        result = 1;
    }
    // Advances even when no page is open or y was given. The sum is made in double and checked on
    // conversion: 32700 + 100 is beyond 32767 and raises the error, after the text has been drawn.
    mCurrentLine = conv::toInt16(double(mCurrentLine) + mLineHeight);
    return result;
}

qint32 cPrinter::SetFont(qint16 points, const QString &faceName, qint32 weight, qint32 flags)
{
    // The old font goes first: if a step below raises an error, for instance because no device
    // context is open, no font is selected afterwards, while mLineHeight keeps its old value.
    if (mFontHandle != 0)
        DeleteFont();
    const LogicalFont font = LogicalFont::make(points, faceName, weight, flags, TwipsPerPixelY());
    // Worked out before any member is assigned, so an error cannot leave a half-set font.
    const qint16 lineHeight = font.lineHeight();
    mLogicalFont = font;
    mFont = font.toQFont();
    mFontHandle = nextHandle();
    mLineHeight = lineHeight;
    return 0;
}

qint32 cPrinter::DeleteFont()
{
    mFontHandle = 0;
    mLogicalFont = LogicalFont {};
    mFont = QFont();
    return 0;
}

// The dialog edits a separate QPrinter, which is why cancelling leaves the open context as it was.
// After confirmation that printer is moved into a new context, and a document in progress is
// abandoned with the old one.
qint32 cPrinter::ShowPrinter(QWidget *owner, qint32 flags)
{
    std::unique_ptr<QPrinter> chosen;
    // The PDF printer's next document: the dialog offers a file that does not exist yet, so that
    // confirming it unchanged overwrites nothing.
    QString pdfBase;
    int pdfNext = 1;
    if (mDC) {
        chosen = printerLike(*mDC->printer);
        pdfBase = mDC->pdfBase;
        pdfNext = mDC->pdfDocuments + 1;
    } else if (auto dc = openDeviceContext(CurrentPrinter())) {
        chosen = std::move(dc->printer);
        pdfBase = dc->pdfBase;
    } else {
        chosen = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    if (chosen->outputFormat() == QPrinter::PdfFormat && !pdfBase.isEmpty())
        chosen->setOutputFileName(PdfFileNames::next(pdfBase, pdfNext, true));

    int result = QDialog::Rejected;
    {
        // The dialog keeps a plain pointer to the printer, so this block ends the dialog's life
        // before the printer is moved on.
        QPrintDialog dialog(chosen.get(), owner);
        dialog.setObjectName(QStringLiteral("dlgPrintSetup"));
        nameDialogButtons(dialog);
        if (flags & kPrintSetup) {
            // The dialog only chooses: its button says so, not "Print".
            if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
                if (QAbstractButton *ok = box->button(QDialogButtonBox::Ok))
                    ok->setText(QStringLiteral("&Use This Printer"));
            }
            // Print setup chooses the printer and its settings, not what to print.
            dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
            dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
            dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        }
        if (mDialogRunner) {
            result = mDialogRunner->run(dialog);
        } else {
            ExecDialogRunner runner;
            result = runner.run(dialog);
        }
    }
    QCoreApplication::processEvents();
    if (result != QDialog::Accepted)
        return 2;

    // Read while chosen still owns the printer; SelectPrinter works from this name.
    mRecordDeviceName = deviceNameOf(*chosen);
    deleteDeviceContext();
    auto dc = std::make_unique<DeviceContext>();
    dc->handle = nextHandle();
    dc->fromDialog = true;
    if (chosen->outputFormat() == QPrinter::PdfFormat) {
        dc->pdf = true;
        // The confirmed name is a named file, not a default one, and the new context counts its
        // documents from 0.
        dc->pdfBase = chosen->outputFileName();
        if (dc->pdfBase.isEmpty()) {
            dc->pdfBase = PdfFileNames::defaultFile();
            dc->pdfBaseIsDefault = true;
        }
    }
    dc->printer = std::move(chosen);
    mDC = std::move(dc);
    // Its result is not passed on: 1 from ShowPrinter means that the context was replaced, whether
    // or not the current printer changed.
    SelectPrinter();
    return 1;
}

qint32 cPrinter::SelectPrinter()
{
    try {
        const QString target = PrinterSelection::recordDeviceName(mRecordDeviceName);
        const QList<PrinterTarget> installed = InstalledPrinters();
        QStringList names;
        for (const PrinterTarget &printerTarget : installed)
            names.append(printerTarget.deviceName);
        // For the PDF printer the target is "PRINT TO PDF"; unless an installed queue has that
        // name, the result is -1 and the current printer stays as it was.
        const qsizetype index = PrinterSelection::choose(CurrentPrinter().deviceName, target, names);
        // names was filled in the order of installed, so the index fits both lists.
        if (index >= 0)
            SetCurrentPrinter(installed.at(index));
        return 0;
    } catch (const PlatformError &error) {
        if (mPrompter) {
            mPrompter->ask(QStringLiteral("Error while applying printer settings:  Err# ")
                    + QString::number(error.number()) + QLatin1Char(' ') + error.description(),
                Prompter::Buttons::OK,
                Prompter::Icon::None,
                QString());
        }
        return error.number();
    }
}

// What the system reports is not stored, so the answer can change between calls until a printer is
// chosen.
PrinterTarget cPrinter::CurrentPrinter()
{
    if (chosenPrinter())
        return *chosenPrinter();
    const QPrinterInfo defaultInfo = QPrinterInfo::defaultPrinter();
    if (!defaultInfo.isNull())
        return targetOf(defaultInfo);
    const QList<QPrinterInfo> available = QPrinterInfo::availablePrinters();
    if (!available.isEmpty())
        return targetOf(available.front());
    return PrinterTarget::pdf(PdfFileNames::defaultFile(), true);
}

void cPrinter::SetCurrentPrinter(const PrinterTarget &target)
{
    chosenPrinter() = target;
    // Choosing the same file again counts as a new choice, so an open PDF context starts its
    // numbering over.
    ++choiceSerial();
}

void cPrinter::ResetCurrentPrinter()
{
    chosenPrinter().reset();
    ++choiceSerial();
}

bool cPrinter::UsePrinterOption(const QString &option, QString *reason)
{
    static const QString pdfPrefix = QStringLiteral("pdf:");
    if (option.startsWith(pdfPrefix, Qt::CaseInsensitive)) {
        const QString file = option.mid(pdfPrefix.size());
        if (file.isEmpty()) {
            if (reason)
                *reason = QStringLiteral("No PDF file named after \"pdf:\".");
            return false;
        }
        // Made absolute now, so a later change of working directory does not move the output. Run
        // in /work, "PDF:out/../a.pdf" gives /work/a.pdf.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(file));
        // Only the folder is tested; the file itself may exist already and is not opened here.
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            if (reason)
                *reason = QStringLiteral("The folder \"") + QDir::toNativeSeparators(folder.filePath())
                    + QStringLiteral("\" does not exist or cannot be written.");
            return false;
        }
        SetCurrentPrinter(PrinterTarget::pdf(path));
        return true;
    }
    // The text is looked up as given, without the upper-casing and shortening that SelectPrinter
    // applies.
    const QPrinterInfo info = QPrinterInfo::printerInfo(option);
    if (info.isNull()) {
        if (reason)
            *reason = QStringLiteral("No printer named \"") + option + QStringLiteral("\" is installed.");
        return false;
    }
    SetCurrentPrinter(targetOf(info));
    return true;
}

QList<PrinterTarget> cPrinter::InstalledPrinters()
{
    QList<PrinterTarget> printers;
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters())
        printers.append(targetOf(info));
    return printers;
}

QString cPrinter::pdfWrittenText(const QString &file)
{
    return QStringLiteral("Printed to PDF file: ") + QDir::toNativeSeparators(file);
}

} // namespace scrivio
