/*
 * Drives the print dialog through its own widgets, found by object name, and checks the page list,
 * scale, copies, printer and cancelled state it hands back. A test opens a dialog with open(),
 * queues the answers for the message boxes and nested dialogs it expects, acts, and then reads the
 * results. Answers must be queued before the action, because the action runs through the box or
 * dialog before it returns. The fixture keeps the configuration folder and the PDF output in a
 * temporary directory, and TearDown fails a test that met a box or dialog nobody queued or left an
 * answer unused.
 */
#include "dlgPrint.h"

#include "DialogRunner.h"
#include "Prompter.h"
#include "SettingsStore.h"
#include "cErrObject.h"
#include "cPrinter.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// Compared word for word with the box the dialog shows; the table of range and scale cases points
// to these strings by address.
const QString kCurrentViewQuestion = QStringLiteral(
    "Selecting the 'Print Current View Only' option will automatically select the 'Current Page' range.");
const QString kRangeQuestion
    = QStringLiteral("Selecting this page range will deselect the 'Print Current View Only' option.");

// Both ends are included, so pages(3, 9) gives seven entries; a start beyond the end gives an
// empty list.
QList<qint16> pages(int from, int to)
{
    QList<qint16> list;
    for (int p = from; p <= to; ++p)
        list.append(qint16(p));
    return list;
}

// The dialog gets plain pointers to the prompter, error object and printer held here. Dialogs are
// locals of the test body, so they are gone before TearDown frees the printer.
class dlgPrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        // Kept for TearDown. qgetenv gives a null array for an unset variable and an empty one for
        // a variable set to nothing, and the two are restored differently.
        mOldConfig = qgetenv("XDG_CONFIG_HOME");
        // Must come before the printer and the dialogs are made, so that what they look up under
        // the configuration folder starts empty for this test.
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toLocal8Bit());
        // A choice made on the class, not on an object: it precedes the construction of the
        // printer and has to be undone in TearDown, or it would carry over into the next test.
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + mDir.filePath(QStringLiteral("out.pdf"))));
        mPrinter = std::make_unique<cPrinter>();
        mPrinter->setDialogRunner(&mRunner);
    }
    void TearDown() override
    {
        // The printer holds a pointer to mRunner, so it goes first, while the runner still exists.
        mPrinter.reset();
        cPrinter::ResetCurrentPrinter();
        if (mOldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", mOldConfig);
        // Checked here so that no test has to repeat it: a test that expects silence simply queues
        // nothing, and a surprise box still fails it.
        EXPECT_EQ(mPrompter.unexpected(), 0);
        EXPECT_EQ(mPrompter.unused(), 0);
        EXPECT_EQ(mRunner.unexpected(), 0);
        EXPECT_EQ(mRunner.unused(), 0);
    }

    // Filled in as the print job fills it: a 10-page document shown at page 4.
    std::unique_ptr<dlgPrint> open(const QList<qint16> &preselection = {}, qint32 scale = 0, qint16 copies = 1)
    {
        // The order of the setters matters. The page count comes before the preselection, which is
        // checked against it, and the scale comes after the preselection, because the current-view
        // scale asks a question when the range is not the current page.
        auto dialog = std::make_unique<dlgPrint>();
        dialog->setPrompter(&mPrompter);
        dialog->setERRR(&mErrors);
        dialog->setPrinterObject(mPrinter.get());
        dialog->setPageCount(10);
        dialog->setCurrPage(4);
        dialog->setPrintPages(preselection);
        dialog->setPrintScale(scale);
        dialog->setCopies(copies);
        return dialog;
    }

    // A missing widget is recorded as a failure and null is returned. ASSERT_NE cannot be used
    // here, since it returns without a value and works only in void functions.
    template <typename T> static T *child(dlgPrint &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Range indexes: 0 is all pages, 1 the current page, 2 the pages selected in the list, 3 the
    // typed from-to range.
    static QRadioButton *range(dlgPrint &d, int i)
    {
        return child<QRadioButton>(d, ("optPrintType_" + std::to_string(i)).c_str());
    }
    // Scale indexes: 0 is what open() selects by default, 1 is full size, 2 the current view.
    static QRadioButton *scale(dlgPrint &d, int i)
    {
        return child<QRadioButton>(d, ("optImageScale_" + std::to_string(i)).c_str());
    }

    // Declared first and so destroyed last: the folder outlives the other members, which may still
    // refer to files in it.
    QTemporaryDir mDir;
    QByteArray mOldConfig;
    cErrObject mErrors;
    ScriptedPrompter mPrompter;
    ScriptedDialogRunner mRunner;
    std::unique_ptr<cPrinter> mPrinter;
};

TEST_F(dlgPrintTest, OpensOnTheCurrentPageOrOnThePreselection)
{
    // Expected colours come from the running application's palette, so the test holds under
    // whichever desktop theme is active.
    const QPalette system = QApplication::palette();
    {
        auto dialog = open();
        auto *list = child<QListWidget>(*dialog, "lstSelectedPages");
        EXPECT_TRUE(range(*dialog, 1)->isChecked());
        EXPECT_TRUE(scale(*dialog, 0)->isChecked());
        EXPECT_EQ(list->count(), 10);
        EXPECT_EQ(list->item(9)->text(), QStringLiteral("10"));
        EXPECT_TRUE(list->selectedItems().isEmpty());
        // Row -1 means that no item is current, which is separate from selection: the preselected
        // case below has two selected rows and still no current one.
        EXPECT_EQ(list->currentRow(), -1);
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->palette().color(QPalette::Base), system.color(QPalette::Button));
        EXPECT_EQ(child<QLabel>(*dialog, "lblPagesToPrint")->palette().color(QPalette::WindowText),
            system.color(QPalette::Shadow));
        // The PDF printer shows as the file it writes.
        EXPECT_EQ(child<QLabel>(*dialog, "lblPrinterName")->text(),
            QStringLiteral("PDF file ") + QDir::toNativeSeparators(mDir.filePath(QStringLiteral("out.pdf"))));
        EXPECT_EQ(child<QLineEdit>(*dialog, "txtFromPage")->text(), QString());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Print Document"));
        // The name stays empty even though the label already shows the output file.
        EXPECT_EQ(dialog->PrinterName(), QString());
    }
    {
        auto dialog = open({2, 5});
        auto *list = child<QListWidget>(*dialog, "lstSelectedPages");
        EXPECT_TRUE(range(*dialog, 2)->isChecked());
        EXPECT_TRUE(list->isEnabled());
        EXPECT_EQ(list->palette().color(QPalette::Base), system.color(QPalette::Base));
        EXPECT_EQ(child<QLabel>(*dialog, "lblPagesToPrint")->palette().color(QPalette::WindowText),
            system.color(QPalette::ButtonText));
        QStringList selected;
        for (const QListWidgetItem *item : list->selectedItems())
            selected.append(item->text());
        // selectedItems() promises no order. Sorting as text is enough for single digits; a page
        // 10 would sort before 2.
        selected.sort();
        EXPECT_EQ(selected, (QStringList {QStringLiteral("2"), QStringLiteral("5")}));
        EXPECT_EQ(list->currentRow(), -1);

        // The print job's "All Pages" default replaces the preselection's choice.
        dialog->selectPrintType(dlgPrint::AllPages);
        EXPECT_TRUE(range(*dialog, 0)->isChecked());
        EXPECT_FALSE(list->isEnabled());
    }
}

TEST_F(dlgPrintTest, PrintBuildsThePageListFromTheRange)
{
    // One run of the dialog: the widget values to enter, the button to press, and the outcome.
    struct Row {
        const char *what;
        QList<qint16> preselection;
        QVariantMap values;
        const char *button;
        // Compared only when the row is not cancelled; otherwise the preselection is what must
        // come back.
        QList<qint16> expected;
        bool cancelled;
        // Texts of the two page fields after the dialog has closed, which show the corrected
        // bounds and not what was typed.
        const char *from;
        const char *to;
    };
    const auto v = [](const char *name, const QVariant &value) { return std::pair {QString::fromLatin1(name), value}; };
    const auto t = [](const char *text) { return QVariant(QString::fromLatin1(text)); };
    // The range rows set no option button: entering a page in either field selects the range by
    // itself. The bounds are trimmed, clamped to 1 to 10 and put in order, so 0 and 50 become 1
    // and 10, and 9 and 3 become 3 and 9.
    const Row rows[] = {
        {"all pages", {}, QVariantMap {v("optPrintType_0", true)}, "cmdPrint", pages(1, 10), false, "", ""},
        {"current page", {}, {}, "cmdPrint", {4}, false, "", ""},
        {"preselected pages", {2, 5, 7}, {}, "cmdPrint", {2, 5, 7}, false, "", ""},
        {"pages picked in the list",
            {},
            QVariantMap {v("optPrintType_2", true), v("lstSelectedPages", QStringLiteral("8,3"))},
            "cmdPrint",
            {3, 8},
            false,
            "",
            ""},
        {"no page picked cancels", {}, QVariantMap {v("optPrintType_2", true)}, "cmdPrint", {}, true, "", ""},
        {"range in reverse",
            {},
            QVariantMap {v("txtFromPage", t("9")), v("txtToPage", t("3"))},
            "cmdPrint",
            pages(3, 9),
            false,
            "3",
            "9"},
        {"range clamped",
            {},
            QVariantMap {v("txtFromPage", t("0")), v("txtToPage", t("50"))},
            "cmdPrint",
            pages(1, 10),
            false,
            "1",
            "10"},
        {"range trimmed",
            {},
            QVariantMap {v("txtFromPage", t(" 2 ")), v("txtToPage", t("3 "))},
            "cmdPrint",
            {2, 3},
            false,
            "2",
            "3"},
        {"range without a start cancels", {}, QVariantMap {v("txtToPage", t("4"))}, "cmdPrint", {}, true, "", "4"},
        {"cancel keeps the preselection", {6}, {}, "cmdCancel", {6}, true, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto dialog = open(row.preselection);
        mRunner.queue(QStringLiteral("dlgPrint"), row.values, QString::fromLatin1(row.button));
        const int result = mRunner.run(*dialog);
        // back() on an empty list is undefined, so the row stops here if nothing was shown. The
        // list grows from row to row, and its last entry belongs to this run.
        ASSERT_FALSE(mRunner.shown().isEmpty());
        EXPECT_TRUE(mRunner.shown().back().problems.isEmpty())
            << mRunner.shown().back().problems.join(QLatin1Char(';')).toStdString();
        EXPECT_EQ(result, row.cancelled ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_EQ(dialog->Cancelled(), row.cancelled);
        // The dialog is hidden, not destroyed, so its results and fields can still be read below.
        EXPECT_FALSE(dialog->isVisible());
        // A cancelled dialog leaves the list as it was given.
        EXPECT_EQ(dialog->PrintPages(), row.cancelled ? row.preselection : row.expected);
        EXPECT_EQ(child<QLineEdit>(*dialog, "txtFromPage")->text(), QString::fromLatin1(row.from));
        EXPECT_EQ(child<QLineEdit>(*dialog, "txtToPage")->text(), QString::fromLatin1(row.to));
    }
}

TEST_F(dlgPrintTest, RangeThatIsNoNumberAsksRetryOrCancelAndStaysOpen)
{
    auto dialog = open();
    // Shown directly and not through the runner, so that the test can see whether the window stays
    // open after the failed print.
    dialog->show();
    child<QLineEdit>(*dialog, "txtFromPage")->setText(QStringLiteral("x1"));
    child<QLineEdit>(*dialog, "txtToPage")->setText(QStringLiteral("3"));
    EXPECT_TRUE(range(*dialog, 3)->isChecked());
    // Retry converts the unchanged text again, which fails again and brings the second box; Cancel
    // then ends the attempt.
    mPrompter.queue({Prompter::Retry, Prompter::Cancel});
    child<QPushButton>(*dialog, "cmdPrint")->click();

    ASSERT_EQ(mPrompter.boxes().size(), 2);
    EXPECT_EQ(mPrompter.boxes().at(0).buttons, Prompter::Buttons::RetryCancel);
    EXPECT_EQ(mPrompter.boxes().at(0).text, mErrors.LongErrStr());
    EXPECT_EQ(mErrors.Number(), 13);
    EXPECT_EQ(mErrors.ProcedureName(), QStringLiteral("dlgPrint.cmdPrint_Click"));
    EXPECT_TRUE(dialog->isVisible());
    // Cancel in the error box gives up this print attempt only; it does not count as cancelling
    // the dialog.
    EXPECT_FALSE(dialog->Cancelled());
    dialog->hide();
}

TEST_F(dlgPrintTest, CurrentViewGoesOnlyWithTheCurrentPage)
{
    // A start state, one user action, and the range and scale that must be selected afterwards.
    struct Row {
        const char *what;
        int startRange;
        int startScale;
        const char *click; // an option clicked by the user, or a page typed into txtFromPage
        // Null means that no box may appear, and the answer of that row is then ignored.
        const QString *question;
        int answer;
        int range;
        int scale;
    };
    // Cancel restores the state before the click. OK changes the other group to fit: choosing the
    // current view moves range 0 to 1, while choosing another range under the current view drops
    // scale 2 to 0.
    const Row rows[] = {
        {"current view with all pages, cancelled",
            0,
            0,
            "optImageScale_2",
            &kCurrentViewQuestion,
            Prompter::Cancel,
            0,
            0},
        {"current view with all pages, OK", 0, 0, "optImageScale_2", &kCurrentViewQuestion, Prompter::OK, 1, 2},
        {"current view with the current page asks nothing", 1, 0, "optImageScale_2", nullptr, 0, 1, 2},
        {"all pages with current view, OK", 1, 2, "optPrintType_0", &kRangeQuestion, Prompter::OK, 0, 0},
        {"all pages with current view, cancelled", 1, 2, "optPrintType_0", &kRangeQuestion, Prompter::Cancel, 1, 2},
        {"selected pages with current view, OK", 1, 2, "optPrintType_2", &kRangeQuestion, Prompter::OK, 2, 0},
        {"a typed range with current view, cancelled", 1, 2, "txtFromPage", &kRangeQuestion, Prompter::Cancel, 1, 2},
        {"full size with all pages asks nothing", 0, 0, "optImageScale_1", nullptr, 0, 0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Empties the list of boxes, so that the counts below cover this row alone.
        mPrompter.clear();
        // Without a preselection the dialog opens on the current page, so a start scale of 2 is
        // accepted without a question. Rows that start with scale 2 also keep range 1, which
        // leaves the setup silent.
        auto dialog = open({}, row.startScale);
        dialog->selectPrintType(row.startRange);
        ASSERT_TRUE(mPrompter.boxes().isEmpty());
        if (row.question)
            mPrompter.queue(row.answer);
        if (QString::fromLatin1(row.click) == QStringLiteral("txtFromPage"))
            QTest::keyClicks(child<QLineEdit>(*dialog, "txtFromPage"), QStringLiteral("5"));
        else
            child<QRadioButton>(*dialog, row.click)->click();
        // Stops the row before at(0) is read from an empty list.
        ASSERT_EQ(mPrompter.boxes().size(), row.question ? 1 : 0);
        if (row.question) {
            EXPECT_EQ(mPrompter.boxes().at(0).text, *row.question);
            EXPECT_EQ(mPrompter.boxes().at(0).buttons, Prompter::Buttons::OKCancel);
        }
        EXPECT_TRUE(range(*dialog, row.range)->isChecked());
        EXPECT_EQ(dialog->PrintScale(), row.scale);
        // The list can be used only while "Selected Pages" is the chosen range, also after a
        // cancelled change.
        EXPECT_EQ(child<QListWidget>(*dialog, "lstSelectedPages")->isEnabled(), row.range == 2);
    }
}

TEST_F(dlgPrintTest, WritingPrintScaleSelectsLikeAClick)
{
    auto dialog = open({3, 4});
    // Queued after open(), which asks nothing here because its default scale fits the preselected
    // pages.
    mPrompter.queue(Prompter::OK);
    dialog->setPrintScale(dlgPrint::CurrentView); // with "Selected Pages" chosen: the question
    ASSERT_EQ(mPrompter.boxes().size(), 1);
    EXPECT_EQ(mPrompter.boxes().at(0).text, kCurrentViewQuestion);
    EXPECT_EQ(dialog->PrintScale(), 2);
    EXPECT_TRUE(range(*dialog, 1)->isChecked());
    // No answer is queued for this one: leaving the current view never conflicts with the current
    // page, and a box would fail in TearDown.
    dialog->setPrintScale(dlgPrint::FullSize);
    EXPECT_EQ(dialog->PrintScale(), 1);
    // One past CurrentView, the highest scale; the value is refused with an exception and not
    // clamped as the copies are.
    EXPECT_THROW(dialog->setPrintScale(3), PlatformError);
}

TEST_F(dlgPrintTest, CopiesStayBetweenOneAnd99)
{
    auto dialog = open({}, 0, 3);
    auto *field = child<QLineEdit>(*dialog, "txtPrntCopies");
    auto *bar = child<QScrollBar>(*dialog, "hscPrntCopies");
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 99);

    // Selecting the text first makes the typed characters replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("0"));
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    field->selectAll();
    // The third character is dropped before any clamping, so the result is 15 and not 99.
    QTest::keyClicks(field, QStringLiteral("150")); // two characters at most
    EXPECT_EQ(field->text(), QStringLiteral("15"));
    EXPECT_EQ(bar->value(), 15);
    EXPECT_EQ(dialog->Copies(), 15);

    // The link works both ways: typing moves the bar, and moving the bar rewrites the field.
    bar->setValue(42);
    EXPECT_EQ(field->text(), QStringLiteral("42"));
    EXPECT_EQ(dialog->Copies(), 42);

    // Written values skip the two-character limit and are clamped instead, so 150 gives 99 here,
    // and both 0 and -3 give 1.
    const std::pair<qint16, qint16> written[] = {{99, 99}, {150, 99}, {0, 1}, {-3, 1}, {7, 7}};
    for (const auto &[value, expected] : written) {
        dialog->setCopies(value);
        EXPECT_EQ(dialog->Copies(), expected) << value;
        EXPECT_EQ(bar->value(), expected) << value;
    }
}

TEST_F(dlgPrintTest, ExpandedStateSurvivesReopening)
{
    const SettingsStore settings;
    {
        auto dialog = open();
        auto *toggle = child<QToolButton>(*dialog, "cmdOptions");
        // Collapsed, since the temporary configuration folder holds no saved state yet.
        EXPECT_FALSE(dialog->MoreOptionsShown());
        EXPECT_EQ(toggle->text(), QStringLiteral("6"));
        EXPECT_EQ(toggle->toolTip(), QStringLiteral("More Options"));
        // The layout is measured in twips, and the sum is rounded once after dividing. At 15 twips
        // per pixel, for example, 3010 twips give 201 pixels, and the expanded 4150 twips below
        // give 277.
        EXPECT_EQ(dialog->height(), std::lround((840 + 1635 + 495 + 40) / dialog->twipsPerPixel()));
        // Needed before the isVisible() checks: a child of a window that is not shown reports
        // false even when it is not hidden itself.
        dialog->show();
        EXPECT_FALSE(child<QWidget>(*dialog, "fraScale")->isVisible());
        toggle->click();
        EXPECT_TRUE(dialog->MoreOptionsShown());
        EXPECT_EQ(toggle->text(), QStringLiteral("5"));
        EXPECT_EQ(toggle->toolTip(), QStringLiteral("Less Options"));
        EXPECT_EQ(dialog->height(), std::lround((2520 + 1095 + 495 + 40) / dialog->twipsPerPixel()));
        EXPECT_TRUE(child<QWidget>(*dialog, "fraScale")->isVisible());
        // QRect::bottom() is top + height - 1, so a button row flush with the lower edge ends at
        // height - 1.
        EXPECT_EQ(child<QWidget>(*dialog, "picButtons")->geometry().bottom(), dialog->height() - 1);
        dialog->Unload();
        EXPECT_TRUE(dialog->Cancelled()); // unloading runs the Cancel handler
    }
    EXPECT_EQ(settings.read(QStringLiteral("ScrivioInet2"), QStringLiteral("dlgPrint"), QStringLiteral("ShowMore")),
        QStringLiteral("True"));
    {
        // A new dialog object, so the expanded state can only have come from the stored setting.
        auto dialog = open();
        EXPECT_TRUE(dialog->MoreOptionsShown());
        child<QToolButton>(*dialog, "cmdOptions")->click();
    } // the destructor unloads
    EXPECT_EQ(settings.read(QStringLiteral("ScrivioInet2"), QStringLiteral("dlgPrint"), QStringLiteral("ShowMore")),
        QStringLiteral("False"));
}

// Both ways out without a button, the window's close and the Escape key, must leave Cancelled()
// true, so that a caller does not print.
TEST_F(dlgPrintTest, ClosingTheWindowCountsAsCancel)
{
    auto closed = open();
    closed->show();
    EXPECT_TRUE(closed->close());
    EXPECT_TRUE(closed->Cancelled());

    auto escaped = open();
    escaped->show();
    QTest::keyClick(escaped.get(), Qt::Key_Escape);
    EXPECT_TRUE(escaped->Cancelled());
    EXPECT_FALSE(escaped->isVisible());
}

TEST_F(dlgPrintTest, PrintersButtonShowsThePrinterDialog)
{
    auto dialog = open();
    auto *label = child<QLabel>(*dialog, "lblPrinterName");
    // The nested dialog is run by the printer, which was given this runner in SetUp; the click
    // returns only once the scripted button has closed it.
    mRunner.queue(QStringLiteral("dlgPrintSetup"), {}, QStringLiteral("cmdCancel"));
    child<QPushButton>(*dialog, "cmdSelectPrinter")->click();
    // Cancelling the printer dialog leaves the earlier output file in place.
    EXPECT_EQ(label->text(),
        QStringLiteral("PDF file ") + QDir::toNativeSeparators(mDir.filePath(QStringLiteral("out.pdf"))));
    // The dialog chooses a printer; its button says so.
    ASSERT_EQ(mRunner.shown().size(), 1);
    EXPECT_EQ(mRunner.shown().first().texts.value(QStringLiteral("cmdOK")), QStringLiteral("&Use This Printer"));

    mRunner.queue(QStringLiteral("dlgPrintSetup"),
        {{QStringLiteral("filename"), mDir.filePath(QStringLiteral("chosen.pdf"))}},
        QStringLiteral("cmdOK"));
    child<QPushButton>(*dialog, "cmdSelectPrinter")->click();
    // The device name does not tell one PDF file from another; the chosen path shows only in the
    // label.
    EXPECT_EQ(mPrinter->DeviceName(), QStringLiteral("PRINT TO PDF"));
    EXPECT_EQ(label->text(),
        QStringLiteral("PDF file ") + QDir::toNativeSeparators(mDir.filePath(QStringLiteral("chosen.pdf"))));
    EXPECT_TRUE(mPrompter.boxes().isEmpty());
}

TEST_F(dlgPrintTest, PreselectionBeyondTheDocumentIsALoadError)
{
    // Queued before open(), because the error arises while open() is still setting up the dialog:
    // page 11 has no row in a list of 10 pages.
    mPrompter.queue(Prompter::Cancel);
    auto dialog = open({11});
    // A single box: Cancel ends the loading without another attempt, and open() still returns a
    // dialog.
    ASSERT_EQ(mPrompter.boxes().size(), 1);
    EXPECT_EQ(mPrompter.boxes().at(0).title, QStringLiteral("Print Error"));
    EXPECT_EQ(mPrompter.boxes().at(0).buttons, Prompter::Buttons::RetryCancel);
    EXPECT_EQ(mErrors.ProcedureName(), QStringLiteral("dlgPrint.Form_Load"));
    EXPECT_EQ(mErrors.Number(), 381);
}

} // namespace
