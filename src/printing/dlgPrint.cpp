/*
 * Lets the user choose pages, print size, copies and printer, and leaves the page numbers in
 * mPrintPages. The constructor only builds the controls; Load() fills them once, on first showing
 * or on the first call that needs them, so the page count and any preset pages have to be in place
 * before that. Click handlers run both from signals and from code and keep the linked controls in
 * agreement, using signal blockers against double runs. Print collects the pages and accepts,
 * while each way of cancelling ends in cmdCancel_Click. Handlers run their work as StepRunner
 * steps that share one error object.
 */
#include "dlgPrint.h"

#include "AppInfo.h"
#include "Conversions.h"
#include "PlatformError.h"
#include "Prompter.h"
#include "SettingsStore.h"
#include "StepRunner.h"
#include "cErrObject.h"
#include "cPrinter.h"
#include "cUtilities.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace scrivio
{

namespace
{

    // Form positions are in twips, drawn for a design font 5 pixels wide on average, at 15 twips
    // to the pixel. A wider font scales the whole form so that its captions still fit.
    constexpr double kDesignTwipsPerPixel = 15.0;
    constexpr double kDesignAverageCharWidth = 5.0;
    constexpr int kClientWidth = 3750;
    // Holds only until Form_Load calls ShowMoreOptions, which sets the height from the constants
    // below.
    constexpr int kClientHeight = 4245;
    constexpr int kButtonStripHeight = 495;
    constexpr int kHeightAllowance = 40;
    // Top plus height of fraScale as placed in the constructor, 3615; the two places must change
    // together.
    constexpr int kScaleFrameBottom = 2520 + 1095;
    // The same for lstSelectedPages: 2475.
    constexpr int kPageListBottom = 840 + 1635;

    const QString &section()
    {
        static const QString name = QStringLiteral("dlgPrint");
        return name;
    }

    const QString &showMoreKey()
    {
        static const QString name = QStringLiteral("ShowMore");
        return name;
    }

    // The list of pages; its user property lets a scripted run pick pages as "2,5,7".
    class PageListWidget : public QListWidget
    {
        Q_OBJECT
        Q_PROPERTY(QString selectedPages READ selectedPages WRITE setSelectedPages USER true)
    public:
        using QListWidget::QListWidget;

        // Lists the pages in list order, whatever order they were picked in.
        QString selectedPages() const
        {
            QStringList pages;
            for (int i = 0; i < count(); ++i) {
                if (item(i)->isSelected())
                    pages.append(item(i)->text());
            }
            return pages.join(QLatin1Char(','));
        }

        // Replaces the whole selection: pages not named are deselected. Spaces and empty entries
        // are dropped, so "2, 5,,7" picks 2, 5 and 7, and numbers that are not in the list are
        // ignored.
        void setSelectedPages(const QString &pages)
        {
            QStringList wanted;
            for (const QString &page : pages.split(QLatin1Char(','), Qt::SkipEmptyParts))
                wanted.append(page.trimmed());
            for (int i = 0; i < count(); ++i)
                item(i)->setSelected(wanted.contains(item(i)->text()));
        }
    };

} // namespace

// Creates the controls with their starting state and connects them. No printer, settings or page
// count is read here; that waits for Load().
dlgPrint::dlgPrint(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgPrint"));
    // A font averaging 8 pixels gives a factor of 1.6 and 9.375 twips per pixel, so the 3750 twips
    // of width become 400 pixels instead of 250. The lower limit of 1.0 keeps a narrow font from
    // shrinking the form.
    mTwipsPerPixel
        = kDesignTwipsPerPixel / std::max(1.0, QFontMetricsF(font()).averageCharWidth() / kDesignAverageCharWidth);
    setWindowTitle(QStringLiteral("Print Document"));
    setModal(true);
    setFixedSize(px(kClientWidth), px(kClientHeight));

    Label3 = new QLabel(QStringLiteral("Current Printer:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(twipsRect(120, 120, 1050, 195));
    // Keeps the position but fits the size to the caption in the actual font.
    Label3->adjustSize();

    lblPrinterName = new QLabel(this);
    lblPrinterName->setObjectName(QStringLiteral("lblPrinterName"));
    lblPrinterName->setGeometry(twipsRect(120, 360, 3615, 195));

    fraPages = new QGroupBox(QStringLiteral("Page Range"), this);
    fraPages->setObjectName(QStringLiteral("fraPages"));
    fraPages->setGeometry(twipsRect(120, 720, 2535, 1695));

    const char *const rangeCaptions[] = {"&All Pages", "C&urrent Page", "&Selected Pages", "Page"};
    const QRect rangeRects[] = {twipsRect(195, 360, 1215, 255),
        twipsRect(195, 680, 1455, 255),
        twipsRect(195, 1000, 1455, 255),
        twipsRect(195, 1320, 735, 255)};
    for (int i = 0; i < 4; ++i) {
        auto *option = new QRadioButton(QString::fromLatin1(rangeCaptions[i]), fraPages);
        option->setObjectName(QStringLiteral("optPrintType_") + QString::number(i));
        option->setGeometry(rangeRects[i]);
        // A change of choice signals twice, once for the button going off and once for the one
        // going on; only the latter is handled.
        connect(option, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optPrintType_Click(i);
        });
        optPrintType[i] = option;
    }
    {
        // The handler must not run yet: it uses the page list, its label and the scale buttons,
        // which are created further down.
        const QSignalBlocker blocker(optPrintType[CurrentPage]);
        optPrintType[CurrentPage]->setChecked(true);
    }

    txtFromPage = new QLineEdit(fraPages);
    txtFromPage->setObjectName(QStringLiteral("txtFromPage"));
    txtFromPage->setGeometry(twipsRect(975, 1305, 465, 285));
    // Five digits are enough for 32767, the largest page number a qint16 can hold.
    txtFromPage->setMaxLength(5);
    connect(txtFromPage, &QLineEdit::textChanged, this, [this] { txtFromPage_Change(); });

    Label1 = new QLabel(QStringLiteral("thru"), fraPages);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(1515, 1350, 270, 195));
    Label1->adjustSize();

    txtToPage = new QLineEdit(fraPages);
    txtToPage->setObjectName(QStringLiteral("txtToPage"));
    txtToPage->setGeometry(twipsRect(1875, 1305, 465, 285));
    txtToPage->setMaxLength(5);
    connect(txtToPage, &QLineEdit::textChanged, this, [this] { txtToPage_Change(); });

    lblPagesToPrint = new QLabel(QStringLiteral(" Pages to print"), this);
    lblPagesToPrint->setObjectName(QStringLiteral("lblPagesToPrint"));
    lblPagesToPrint->setGeometry(twipsRect(2640, 600, 1095, 255));
    lblPagesToPrint->adjustSize();

    lstSelectedPages = new PageListWidget(this);
    lstSelectedPages->setObjectName(QStringLiteral("lstSelectedPages"));
    lstSelectedPages->setGeometry(twipsRect(2760, 840, 855, 1635));
    // A click switches one page on or off without a modifier key and leaves the other pages as
    // they are.
    lstSelectedPages->setSelectionMode(QAbstractItemView::MultiSelection);
    // eventFilter() watches for the list losing the focus.
    lstSelectedPages->installEventFilter(this);

    fraScale = new QGroupBox(QStringLiteral("Print Size"), this);
    fraScale->setObjectName(QStringLiteral("fraScale"));
    fraScale->setGeometry(twipsRect(120, 2520, 2535, 1095));
    const char *const scaleCaptions[] = {"&Fit to Page", "Print Full &Size (100%)", "Print &Current View Only"};
    const int scaleTops[] = {240, 525, 795};
    for (int i = 0; i < 3; ++i) {
        auto *option = new QRadioButton(QString::fromLatin1(scaleCaptions[i]), fraScale);
        option->setObjectName(QStringLiteral("optImageScale_") + QString::number(i));
        option->setGeometry(twipsRect(120, scaleTops[i], 2175, 255));
        connect(option, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optImageScale_Click(i);
        });
        optImageScale[i] = option;
    }
    {
        const QSignalBlocker blocker(optImageScale[FitToPage]);
        optImageScale[FitToPage]->setChecked(true);
    }

    fraCopies = new QGroupBox(QStringLiteral("Copies"), this);
    fraCopies->setObjectName(QStringLiteral("fraCopies"));
    fraCopies->setGeometry(twipsRect(2760, 2520, 855, 1095));

    txtPrntCopies = new QLineEdit(QStringLiteral("1"), fraCopies);
    txtPrntCopies->setObjectName(QStringLiteral("txtPrntCopies"));
    txtPrntCopies->setGeometry(twipsRect(240, 240, 375, 285));
    txtPrntCopies->setMaxLength(2);
    // Connected after the starting text is set, because the handler uses the scroll bar created
    // below.
    connect(txtPrntCopies, &QLineEdit::textChanged, this, [this] { txtPrntCopies_Change(); });

    hscPrntCopies = new QScrollBar(Qt::Horizontal, fraCopies);
    hscPrntCopies->setObjectName(QStringLiteral("hscPrntCopies"));
    hscPrntCopies->setGeometry(twipsRect(180, 600, 495, 255));
    // The same limits as in txtPrntCopies_Change, and the most that two characters can express.
    hscPrntCopies->setRange(1, 99);
    // Set before the signal is connected, so no handler runs during construction.
    hscPrntCopies->setValue(1);
    txtPrntCopies->setAccessibleName(QStringLiteral("Copies"));
    hscPrntCopies->setAccessibleName(QStringLiteral("Change copies"));
    txtFromPage->setAccessibleName(QStringLiteral("From page"));
    txtToPage->setAccessibleName(QStringLiteral("To page"));
    lstSelectedPages->setAccessibleName(lblPagesToPrint->text().trimmed());
    connect(hscPrntCopies, &QScrollBar::valueChanged, this, [this] { hscPrntCopies_Change(); });

    picButtons = new QWidget(this);
    picButtons->setObjectName(QStringLiteral("picButtons"));
    // 4245 - 495 places the strip at 3750 twips for now; ShowMoreOptions moves it to fit the final
    // height.
    picButtons->setGeometry(twipsRect(0, kClientHeight - kButtonStripHeight, kClientWidth, kButtonStripHeight));

    cmdSelectPrinter = new QPushButton(QStringLiteral("P&rinters..."), picButtons);
    cmdSelectPrinter->setObjectName(QStringLiteral("cmdSelectPrinter"));
    cmdSelectPrinter->setGeometry(twipsRect(120, 0, 975, 375));
    // Keeps Print as the default button while this one has the focus.
    cmdSelectPrinter->setAutoDefault(false);
    connect(cmdSelectPrinter, &QPushButton::clicked, this, [this] { cmdSelectPrinter_Click(); });

    cmdPrint = new QPushButton(QStringLiteral("&Print"), picButtons);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdPrint->setGeometry(twipsRect(1155, 0, 975, 375));
    cmdPrint->setDefault(true);
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), picButtons);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twipsRect(2205, 0, 975, 375));
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // The toggle shows a triangle; its text stays the symbol-font character ("5" up, "6" down)
    // that tells the expanded state.
    cmdOptions = new QToolButton(picButtons);
    cmdOptions->setObjectName(QStringLiteral("cmdOptions"));
    cmdOptions->setGeometry(twipsRect(3240, 0, 375, 375));
    cmdOptions->setToolButtonStyle(Qt::ToolButtonIconOnly);
    cmdOptions->setText(QStringLiteral("5"));
    cmdOptions->setArrowType(Qt::UpArrow);
    cmdOptions->setAccessibleName(QStringLiteral("Less Options"));
    connect(cmdOptions, &QToolButton::clicked, this, [this] { cmdOptions_Click(); });
}

int dlgPrint::px(int twips) const
{
    return int(std::lround(twips / mTwipsPerPixel));
}

QRect dlgPrint::twipsRect(int left, int top, int width, int height) const
{
    return QRect(px(left), px(top), px(width), px(height));
}

dlgPrint::~dlgPrint()
{
    // A dialog destroyed while still loaded saves its ShowMore setting this way too.
    if (mLoaded)
        Unload();
}

void dlgPrint::setPageCount(qint16 count)
{
    // Only stored. InitPageList reads it during Load(), so a count set later does not change the
    // list.
    mPageCount = count;
}

cErrObject *dlgPrint::ERRR()
{
    return mErrors.get();
}

cPrinter *dlgPrint::PrinterObject()
{
    return mPrinter.get();
}

// Loads the form first, so the answer is the same whether or not the dialog has been shown.
qint32 dlgPrint::PrintScale()
{
    Load();
    if (optImageScale[CurrentView]->isChecked())
        return CurrentView;
    if (optImageScale[FullSize]->isChecked())
        return FullSize;
    return FitToPage;
}

void dlgPrint::setPrintScale(qint32 scale)
{
    Load();
    // An index outside the array raises an error here, whereas selectImageScale ignores it.
    if (scale < 0 || scale >= qint32(optImageScale.size()))
        throw PlatformError(340,
            QStringLiteral("Control array element '") + QString::number(scale) + QStringLiteral("' doesn't exist"));
    // Goes through the click handler, so choosing the current view can bring up its question about
    // the page range.
    selectImageScale(scale);
}

qint16 dlgPrint::Copies()
{
    Load();
    // The change handler has already brought the number into 1 to 99.
    return conv::toInt16(conv::readNumber(txtPrntCopies->text()));
}

void dlgPrint::setCopies(qint16 copies)
{
    Load();
    // A number written from code is not cut to the field's two characters; the change handler
    // brings it into range.
    txtPrntCopies->setMaxLength(32767);
    // For 150 the two-character limit would leave "15"; with the wider limit the handler sees 150
    // and writes "99".
    txtPrntCopies->setText(QString::number(copies));
    // By now the handler has left at most two characters, so restoring the limit cuts nothing.
    txtPrntCopies->setMaxLength(2);
}

void dlgPrint::Load()
{
    if (mLoaded)
        return;
    // Set before Form_Load, so a call that comes back to Load() from there returns at once.
    mLoaded = true;
    Form_Load();
}

void dlgPrint::Unload()
{
    if (!mLoaded)
        return;
    Form_Unload();
    // Cleared last, so calls to Load() during the unloading do not fill the form again.
    mLoaded = false;
}

void dlgPrint::selectPrintType(int index)
{
    Load();
    // An index out of range or an option already checked is ignored. Otherwise the handler runs as
    // for a click, so the page list and the print size follow.
    if (index >= 0 && index < int(optPrintType.size()) && !optPrintType[index]->isChecked())
        optPrintType_Click(index);
}

void dlgPrint::selectImageScale(int index)
{
    Load();
    if (index >= 0 && index < int(optImageScale.size()) && !optImageScale[index]->isChecked())
        optImageScale_Click(index);
}

bool dlgPrint::MoreOptionsShown() const
{
    // The button's text is the only record of the state, so ShowMoreOptions has to keep writing
    // "5" for expanded.
    return conv::readNumber(cmdOptions->text()) == 5;
}

void dlgPrint::reject()
{
    // Escape and closing the window arrive here, so they count as cancelling in the same way as
    // the button.
    cmdCancel_Click();
}

void dlgPrint::showEvent(QShowEvent *event)
{
    // Before the base class shows the form, so it appears with its contents and final size.
    Load();
    QDialog::showEvent(event);
}

bool dlgPrint::eventFilter(QObject *watched, QEvent *event)
{
    // Only removes the mark of the current row once the user leaves the list; the event still goes
    // on to the base class.
    if (watched == lstSelectedPages && event->type() == QEvent::FocusOut)
        clearCurrentPageItem();
    return QDialog::eventFilter(watched, event);
}

void dlgPrint::clearCurrentPageItem()
{
    // NoUpdate leaves the selected pages alone; only the current row is reset.
    lstSelectedPages->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void dlgPrint::selectOption(QRadioButton *option)
{
    // Handlers select their own option; the toggled signal must not run them a second time.
    const QSignalBlocker blocker(option);
    // Buttons in one group box exclude each other, so this unchecks the former choice. That button
    // still signals, but with false, which the connections ignore.
    option->setChecked(true);
}

// Fills the form in a chain of steps, where a step that does not succeed keeps the later ones from
// running. Pages preset in mPrintPages are selected and switch the range to Selected Pages;
// without any, the range set in the constructor stays and the list is disabled.
void dlgPrint::Form_Load()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.Form_Load"), StepRunner::Box::RetryCancel);
    run.setTitle(QStringLiteral("Print Error"));
    run([&] { InitPageList(); }) && run([&] {
        if (!cUtilities::HasElements(QVariant::fromValue(QVariantList(mPrintPages.begin(), mPrintPages.end()))))
            return;
        for (qint16 page : mPrintPages) {
            // Pages count from 1 and rows from 0, so page 3 is row 2. A preset page beyond the
            // page count has no row and raises the error below.
            QListWidgetItem *item = lstSelectedPages->item(page - 1);
            if (!item)
                throw PlatformError(381, QStringLiteral("Invalid property array index"));
            item->setSelected(true);
        }
        clearCurrentPageItem();
        // Uses the handler instead of just checking the button, so the list is enabled and the
        // print size stays consistent.
        optPrintType_Click(SelectedPages);
    }) && run([&] { setLstSelectedPagesEnabled(optPrintType[SelectedPages]->isChecked()); })
        && run([&] {
               // The change handlers ignore blank text, so clearing the fields does not switch the
               // range to Page.
               txtFromPage->clear();
               txtToPage->clear();
           })
        && run([&] { showPrinterName(); }) && run([&] {
               // Comes last because it sets the form's final size. Without a stored setting the
               // form starts collapsed.
               const SettingsStore settings;
               ShowMoreOptions(settings.readBool(AppInfo::title(), section(), showMoreKey(), false));
           });
}

// The steps are not chained, so the second is still tried when saving the setting fails.
void dlgPrint::Form_Unload()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.Form_Unload"), StepRunner::Box::Continue);
    run([&] {
        SettingsStore settings;
        settings.saveBool(AppInfo::title(), section(), showMoreKey(), MoreOptionsShown());
    });
    // Marks the dialog as cancelled and rejected even after Print, so the outcome has to be read
    // before unloading.
    run([&] { cmdCancel_Click(); });
    // Released after the last step, because the steps above use the error object.
    mPrinter.reset();
    mErrors.reset();
}

void dlgPrint::InitPageList()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.InitPageList"), StepRunner::Box::Status);
    run([&] {
        lstSelectedPages->clear();
        // Adding in this order makes row page - 1 hold each page, which Form_Load and
        // cmdPrint_Click rely on. The counter is an int, so it can pass a count of 32767 without
        // overflowing.
        for (int page = 1; page <= mPageCount; ++page)
            lstSelectedPages->addItem(QString::number(page));
        clearCurrentPageItem();
    });
}

bool dlgPrint::lstSelectedPagesEnabled() const
{
    return lstSelectedPages->isEnabled();
}

// Switches the list together with its look: a disabled list takes the button colour as background,
// and its label is drawn in the shadow colour.
void dlgPrint::setLstSelectedPagesEnabled(bool on)
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.lstSelectedPagesEnabled"), StepRunner::Box::Status);
    run([&] {
        // Colours come from the application's palette, since the two widgets' own palettes were
        // changed by earlier calls.
        const QPalette system = QApplication::palette();
        lstSelectedPages->setEnabled(on);
        lstSelectedPages->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
        QPalette listPalette = lstSelectedPages->palette();
        const QColor background = system.color(QPalette::Active, on ? QPalette::Base : QPalette::Button);
        // A disabled widget paints with the Disabled group and one in an inactive window with
        // Inactive, so all three get the same colour.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            listPalette.setColor(group, QPalette::Base, background);
        lstSelectedPages->setPalette(listPalette);
        QPalette labelPalette = lblPagesToPrint->palette();
        const QColor text = system.color(QPalette::Active, on ? QPalette::ButtonText : QPalette::Shadow);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            labelPalette.setColor(group, QPalette::WindowText, text);
        lblPagesToPrint->setPalette(labelPalette);
    });
}

// Expanded this is 3615 + 495 + 40 = 4150 twips, collapsed 2475 + 495 + 40 = 3010.
int dlgPrint::clientHeightTwips(bool expand) const
{
    return (expand ? kScaleFrameBottom : kPageListBottom) + kButtonStripHeight + kHeightAllowance;
}

void dlgPrint::ShowMoreOptions(bool expand)
{
    // Qt sizes the client area; the frame and title bar are the window manager's.
    const int height = clientHeightTwips(expand);
    setFixedSize(px(kClientWidth), px(height));
    // The strip begins at 3655 twips expanded and 2515 collapsed, in both cases 40 below the
    // lowest visible control.
    picButtons->move(0, px(height - kButtonStripHeight));
    // Hidden when collapsed, since both frames begin at 2520 twips and would lie in the button
    // strip's area.
    fraScale->setVisible(expand);
    fraCopies->setVisible(expand);
    cmdOptions->setText(expand ? QStringLiteral("5") : QStringLiteral("6"));
    cmdOptions->setArrowType(expand ? Qt::UpArrow : Qt::DownArrow);
    cmdOptions->setToolTip(expand ? QStringLiteral("Less Options") : QStringLiteral("More Options"));
    // Read out by its tooltip, not by the character that tells its state.
    cmdOptions->setAccessibleName(cmdOptions->toolTip());
}

void dlgPrint::OrderRange(qint16 &from, qint16 &to)
{
    if (from > to)
        std::swap(from, to);
}

// Keeps the rule, shared with optPrintType_Click, that Print Current View Only goes together with
// the Current Page range. The nested calls end at once, because neither the Current Page range nor
// Fit to Page leads to a question.
void dlgPrint::optImageScale_Click(int index)
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.optImageScale_Click"), StepRunner::Box::Status);
    run([&] {
        if (index < 0 || index >= int(optImageScale.size()))
            throw PlatformError::standard(err::kSubscript, QStringLiteral("dlgPrint"));
        selectOption(optImageScale[index]);
        if (index == CurrentView && !optPrintType[CurrentPage]->isChecked()) {
            // Without a prompter nobody can be asked, so Prompter::safeAnswer supplies the answer.
            const int answer = mPrompter
                ? mPrompter->ask(QStringLiteral("Selecting the 'Print Current View Only' option will "
                                                "automatically select the 'Current Page' range."),
                    Prompter::Buttons::OKCancel,
                    Prompter::Icon::None,
                    QString())
                : Prompter::safeAnswer(Prompter::Buttons::OKCancel);
            // Any answer other than OK gives up the current view and falls back to Fit to Page.
            if (answer == Prompter::OK)
                optPrintType_Click(CurrentPage);
            else
                optImageScale_Click(FitToPage);
        }
    });
}

// The counterpart of optImageScale_Click: a range other than Current Page cannot stay together
// with Print Current View Only, so one of them has to give way.
void dlgPrint::optPrintType_Click(int index)
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.optPrintType_Click"), StepRunner::Box::Status);
    run([&] {
        if (index < 0 || index >= int(optPrintType.size()))
            throw PlatformError::standard(err::kSubscript, QStringLiteral("dlgPrint"));
        selectOption(optPrintType[index]);
        // Done before the question; if the user declines, the nested call for Current Page
        // disables the list again.
        setLstSelectedPagesEnabled(index == SelectedPages);
        if (index != CurrentPage && optImageScale[CurrentView]->isChecked()) {
            const int answer = mPrompter ? mPrompter->ask(QStringLiteral("Selecting this page range will deselect the "
                                                                         "'Print Current View Only' option."),
                                   Prompter::Buttons::OKCancel,
                                   Prompter::Icon::None,
                                   QString())
                                         : Prompter::safeAnswer(Prompter::Buttons::OKCancel);
            // Declining returns to Current Page, which was the range before, since the current
            // view is only kept together with it.
            if (answer == Prompter::OK)
                optImageScale_Click(FitToPage);
            else
                optPrintType_Click(CurrentPage);
        }
    });
}

void dlgPrint::txtFromPage_Change()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.txtFromPage_Change"), StepRunner::Box::Status);
    run([&] {
        // Typing a number selects the Page option. Blank text is ignored, and so is typing while
        // the option is already checked, so the question about the current view does not come with
        // each key.
        if (!txtFromPage->text().trimmed().isEmpty() && !optPrintType[PageRange]->isChecked())
            optPrintType_Click(PageRange);
    });
}

void dlgPrint::txtToPage_Change()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.txtToPage_Change"), StepRunner::Box::Status);
    run([&] {
        if (!txtToPage->text().trimmed().isEmpty() && !optPrintType[PageRange]->isChecked())
            optPrintType_Click(PageRange);
    });
}

void dlgPrint::txtPrntCopies_Change()
{
    // setText() below signals again while this handler is still running; the flag makes that inner
    // call return.
    if (mInCopiesChange)
        return;
    mInCopiesChange = true;
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.txtPrntCopies_Change"), StepRunner::Box::Status);
    run([&] {
        double value = conv::readNumber(txtPrntCopies->text());
        // Out-of-range numbers are corrected in the field itself, so a typed 0 becomes 1.
        if (value < 1) {
            value = 1;
            txtPrntCopies->setText(QStringLiteral("1"));
        }
        if (value > 99) {
            value = 99;
            txtPrntCopies->setText(QStringLiteral("99"));
        }
        // The bar's own handler runs from here but sees the flag and leaves the typed text alone.
        hscPrntCopies->setValue(conv::toInt16(value));
    });
    // Stands outside the step, so it is also reached when the step fails; otherwise later changes
    // would be ignored.
    mInCopiesChange = false;
}

void dlgPrint::hscPrntCopies_Change()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.hscPrntCopies_Change"), StepRunner::Box::Status);
    run([&] {
        const QString text = QString::number(hscPrntCopies->value());
        // When the user moves the bar, the new text makes txtPrntCopies_Change set the bar to the
        // value it already has, which sends no further signal, so the exchange ends.
        if (!mInCopiesChange && txtPrntCopies->text() != text)
            txtPrntCopies->setText(text);
    });
}

// Turns the checked range into mPrintPages and accepts. Each list is built in a local variable and
// assigned at the end, so a step that fails earlier leaves the former pages in place.
void dlgPrint::cmdPrint_Click()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.cmdPrint_Click"), StepRunner::Box::RetryCancel);
    if (optPrintType[AllPages]->isChecked()) {
        run([&] {
            QList<qint16> pages;
            for (int page = 1; page <= mPageCount; ++page)
                pages.append(qint16(page));
            mPrintPages = pages;
        });
    } else if (optPrintType[CurrentPage]->isChecked()) {
        run([&] { mPrintPages = {mCurrPage}; });
    } else if (optPrintType[SelectedPages]->isChecked()) {
        bool none = false;
        run([&] {
            QList<qint16> pages;
            for (int i = 0; i < mPageCount; ++i) {
                // Row 2 gives page 3. The test for a missing item matters when the page count was
                // raised after the list was filled.
                if (QListWidgetItem *item = lstSelectedPages->item(i); item && item->isSelected())
                    pages.append(qint16(i + 1));
            }
            none = pages.isEmpty();
            if (!none)
                mPrintPages = pages;
        });
        // With no page selected, Print acts as Cancel and mPrintPages keeps its former value.
        if (none) {
            cmdCancel_Click();
            return;
        }
    } else if (optPrintType[PageRange]->isChecked()) {
        bool empty = false;
        qint16 from = 0;
        qint16 to = 0;
        run([&] {
            // The trimmed text is written back so the test for emptiness below sees it. The change
            // handlers do nothing here, as the Page option is already checked.
            txtFromPage->setText(txtFromPage->text().trimmed());
            txtToPage->setText(txtToPage->text().trimmed());
            empty = txtFromPage->text().isEmpty() || txtToPage->text().isEmpty();
        });
        // Both ends are needed; one blank field is enough to cancel.
        if (empty) {
            cmdCancel_Click();
            return;
        }
        // Text that is not a usable 16-bit number fails in this step, and the step that builds the
        // range is then skipped.
        run([&] {
            from = conv::toInt16(txtFromPage->text());
            to = conv::toInt16(txtToPage->text());
        }) && run([&] {
            const auto clamp = [this](qint16 page) {
                if (page < 1)
                    page = 1;
                if (page > mPageCount)
                    page = mPageCount;
                return page;
            };
            // In a document of 12 pages, "20" thru "3" is limited to 12 and 3, then ordered to 3
            // and 12, which prints ten pages.
            from = clamp(from);
            to = clamp(to);
            OrderRange(from, to);
            // Shows the corrected numbers; the call to processEvents() lets them be painted before
            // the dialog closes.
            txtFromPage->setText(QString::number(from));
            txtToPage->setText(QString::number(to));
            QCoreApplication::processEvents();
            QList<qint16> pages;
            // An int counter, because a qint16 could not go past an end of 32767.
            for (int page = from; page <= to; ++page)
                pages.append(qint16(page));
            mPrintPages = pages;
        });
    }
    // A run that a failure has ended leaves the dialog open, so the user can change the choice.
    if (run.ended())
        return;
    accept();
}

void dlgPrint::cmdSelectPrinter_Click()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.cmdSelectPrinter_Click"), StepRunner::Box::RetryCancel);
    run.setTitle(QStringLiteral("Print Driver Error"));
    run.setIcon(Prompter::Icon::Critical);
    // The result is not needed: the label is refreshed the same way after a confirmed and a
    // cancelled dialog.
    run([&] { PrinterObject()->ShowPrinter(this, kPrinterDialogFlags); });
    // Also after a failure: the label shows what the wrapper holds now.
    showPrinterName();
}

// Asking for the next PDF file opens the default device context when none is open, but it uses up
// no document number. For a queue the name is the one from the last confirmed printer dialog, so
// the label is blank before that.
void dlgPrint::showPrinterName()
{
    // The PDF printer is named by the file it writes, so the person knows where the pages go.
    const QString pdf = PrinterObject()->nextPdfFile();
    lblPrinterName->setText(
        pdf.isEmpty() ? PrinterObject()->DeviceName() : QStringLiteral("PDF file ") + QDir::toNativeSeparators(pdf));
    // Lets a long path be read in full when it does not fit the label.
    lblPrinterName->setToolTip(lblPrinterName->text());
}

void dlgPrint::cmdCancel_Click()
{
    mCancelled = true;
    // Names the base class on purpose: the dialog's own reject() calls this method, so an
    // unqualified call would never end.
    QDialog::reject();
}

void dlgPrint::cmdOptions_Click()
{
    StepRunner run(*ERRR(), mPrompter, QStringLiteral("dlgPrint.cmdOptions_Click"), StepRunner::Box::Status);
    run([&] { ShowMoreOptions(!MoreOptionsShown()); });
}

} // namespace scrivio

#include "dlgPrint.moc"
