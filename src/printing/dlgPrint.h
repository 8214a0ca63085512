#pragma once

#include "GivenOrOwn.h"
#include "cErrObject.h"
#include "cPrinter.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QToolButton;
class QWidget;

namespace scrivio
{

class Prompter;

// The modal "Print Document" window: which pages (all, the current one, pages picked in a list,
// or a from-thru range), at what size (fit to page, full size, current view only), how many
// copies (1 to 99) and on which printer. It prints nothing itself: the print job fills it in,
// shows it through its dialog runner and reads the choices afterwards.
//
// Calling order: write ERRR, PrinterObject, PageCount, CurrPage, PrintPages, then PrintScale
// (the first access to the window's controls loads it: Form_Load runs with the page count,
// current page and preselection already set) and Copies; optionally selectPrintType(0); show;
// read Cancelled and, unless cancelled, PrintPages, Copies and PrintScale; then Unload().
//
// Child objectNames: Label3, lblPrinterName, fraPages, optPrintType_0 .. optPrintType_3,
// txtFromPage, Label1, txtToPage, lblPagesToPrint, lstSelectedPages (its user property
// "selectedPages" is the selected page numbers joined by ","), fraScale, optImageScale_0 ..
// optImageScale_2, fraCopies, txtPrntCopies, hscPrntCopies, picButtons, cmdSelectPrinter,
// cmdPrint, cmdCancel, cmdOptions.
class dlgPrint : public QDialog
{
    Q_OBJECT
public:
    // Print size choices (PrintScale) and page range choices.
    enum Scale { FitToPage = 0, FullSize = 1, CurrentView = 2 };
    enum Range { AllPages = 0, CurrentPage = 1, SelectedPages = 2, PageRange = 3 };
    // The printer dialog flags passed to the printer wrapper: print setup + return a device context.
    static constexpr qint32 kPrinterDialogFlags = 320;

    explicit dlgPrint(QWidget *parent = nullptr);
    ~dlgPrint() override;

    qint32 Parent_hWnd() const { return mParentHWnd; }
    void setParent_hWnd(qint32 handle) { mParentHWnd = handle; }
    // True after Cancel, after a range or selection that gave no pages, and after the window was
    // closed (Esc, the close box, Unload).
    bool Cancelled() const { return mCancelled; }
    qint16 PageCount() const { return mPageCount; }
    void setPageCount(qint16 count);
    qint16 CurrPage() const { return mCurrPage; }
    void setCurrPage(qint16 page) { mCurrPage = page; }
    QString PrinterName() const { return mPrinterName; }
    // Preselection on entry, the chosen pages on exit; page numbers count from 1.
    QList<qint16> PrintPages() const { return mPrintPages; }
    void setPrintPages(const QList<qint16> &pages) { mPrintPages = pages; }
    // 0 fit to page, 1 full size, 2 current view only. Writing selects that option with the
    // effect of a click (an index without an option is error 340); it loads the window first.
    qint32 PrintScale();
    void setPrintScale(qint32 scale);
    // The numeric value of the copies field; writing puts the number into it (kept within 1 to 99).
    qint16 Copies();
    void setCopies(qint16 copies);
    // The shared error object; created on the first read when none was given.
    cErrObject *ERRR();
    void setERRR(cErrObject *errors) { mErrors.set(errors); }
    // The printer wrapper; a new one is created on the first read when none was given.
    cPrinter *PrinterObject();
    void setPrinterObject(cPrinter *printer) { mPrinter.set(printer); }

    // Message boxes go here; none set: every box gets its safe answer unseen.
    void setPrompter(Prompter *prompter) { mPrompter = prompter; }

    // Runs Form_Load unless the window is loaded already.
    void Load();
    bool isLoaded() const { return mLoaded; }
    // Form_Unload: saves the expanded state, cancels (closing counts as cancelling) and lets go
    // of the printer wrapper and the error object. The destructor does it when still loaded.
    void Unload();
    // Selects a page range option from code, with the effect of a click on it.
    void selectPrintType(int index);
    // Selects a print size option from code, with the effect of a click on it.
    void selectImageScale(int index);
    bool MoreOptionsShown() const;
    // The form's scale: twips per pixel (15 for a font as wide as the design font, less for a wider one).
    double twipsPerPixel() const { return mTwipsPerPixel; }

    // Esc and the close box: the Cancel button's handler.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    void InitPageList();
    bool lstSelectedPagesEnabled() const;
    void setLstSelectedPagesEnabled(bool on);
    void ShowMoreOptions(bool expand);
    static void OrderRange(qint16 &from, qint16 &to);

    void optImageScale_Click(int index);
    void optPrintType_Click(int index);
    void txtFromPage_Change();
    void txtToPage_Change();
    void txtPrntCopies_Change();
    void hscPrntCopies_Change();
    void cmdPrint_Click();
    void cmdSelectPrinter_Click();
    // The current printer label: the device name, or the file the PDF printer writes next.
    void showPrinterName();
    void cmdCancel_Click();
    void cmdOptions_Click();

    void selectOption(QRadioButton *option);
    void clearCurrentPageItem();
    int clientHeightTwips(bool expand) const;
    int px(int twips) const;
    QRect twipsRect(int left, int top, int width, int height) const;

    QLabel *Label3 = nullptr;
    QLabel *lblPrinterName = nullptr;
    QGroupBox *fraPages = nullptr;
    std::array<QRadioButton *, 4> optPrintType {};
    QLineEdit *txtFromPage = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtToPage = nullptr;
    QLabel *lblPagesToPrint = nullptr;
    QListWidget *lstSelectedPages = nullptr;
    QGroupBox *fraScale = nullptr;
    std::array<QRadioButton *, 3> optImageScale {};
    QGroupBox *fraCopies = nullptr;
    QLineEdit *txtPrntCopies = nullptr;
    QScrollBar *hscPrntCopies = nullptr;
    QWidget *picButtons = nullptr;
    QPushButton *cmdSelectPrinter = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdCancel = nullptr;
    QToolButton *cmdOptions = nullptr;

    double mTwipsPerPixel = 15.0;
    qint32 mParentHWnd = 0;
    bool mCancelled = false;
    qint16 mPageCount = 0;
    qint16 mCurrPage = 0;
    QString mPrinterName;
    QList<qint16> mPrintPages;
    GivenOrOwn<cErrObject> mErrors;
    GivenOrOwn<cPrinter> mPrinter;
    Prompter *mPrompter = nullptr;
    bool mLoaded = false;
    bool mInCopiesChange = false;
};

} // namespace scrivio
