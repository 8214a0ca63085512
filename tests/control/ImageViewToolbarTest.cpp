/*
 * Exercises the viewer control's toolbar, from its button table, icons, captions and popup menus
 * to the status display and debug window that sit beside the image. Tests that need a control
 * build it with makeControl(), reach its internals through inside(view), and look up child widgets
 * and actions by objectName. Message boxes go to the fixture's prompter, so a test queues an
 * answer before the step that raises a box and then checks the recorded text. Two tests go below
 * the control: one builds an ImageList straight from files on disk, the other runs ToolBarRoutines
 * on a bare QToolBar.
 */
#include "ControlFixture.h"
#include "ImageList.h"
#include "RasterView.h"
#include "SettingsStore.h"
#include "ToolBarRoutines.h"
#include "WaitUntil.h"
#include "cErrObject.h"
#include "cUtilities.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace scrivio;
using scrivio::test::ControlFixture;

namespace
{

// Walks the toolbar's actions in display order, so a comparison with an expected list checks the
// position of buttons and separators as well as their presence.
QStringList buttonKeys(const ImageView &view)
{
    QStringList keys;
    for (QAction *a : inside(view).toolBar()->actions())
        keys.append(ToolBarRoutines::buttonKey(a));
    return keys;
}

class Toolbar : public ControlFixture
{
};

TEST_F(Toolbar, ButtonTableFollowsTheAvailabilityProperties)
{
    const QStringList always = scrivio::test::strings({"PRINT",
        "QUICKPRINT",
        "CANCEL",
        "sep1",
        "PAN",
        "SELECTION",
        "sep2",
        "ROTL",
        "ROTR",
        "sep3",
        "PAGEPREV",
        "PAGENEXT",
        "PAGEGOTO",
        "sep4",
        "FITHEIGHT",
        "FITWIDTH"});
    // One control goes through all four rows, so the rows also test the changes between them:
    // going from the second to the third must take away THUMBS and sep0 and add sep5 and STAR.
    const struct {
        bool thumbs;
        bool bookmark;
        QStringList keys;
    } cases[] = {
        {false, false, always},
        {true, false, scrivio::test::strings({"THUMBS", "sep0"}) + always},
        {false, true, always + scrivio::test::strings({"sep5", "STAR"})},
        {true, true, scrivio::test::strings({"THUMBS", "sep0"}) + always + scrivio::test::strings({"sep5", "STAR"})},
    };
    auto view = makeControl();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "thumbs " << c.thumbs << " bookmark " << c.bookmark);
        view->setThumbsAvailable(c.thumbs);
        view->setBookmarkAvailable(c.bookmark);
        EXPECT_EQ(buttonKeys(*view), c.keys);
        EXPECT_EQ(inside(view).toolBar()->actions().size(), c.keys.size());
        // Each button is reachable by its key as objectName, with its tooltip.
        for (const QString &key : c.keys) {
            // Separators have a key in the table but no QToolButton to find, so they are skipped
            // here.
            if (key.startsWith(QLatin1String("sep")))
                continue;
            QToolButton *button = view->findChild<QToolButton *>(key);
            // ASSERT leaves the test at once, which keeps the tooltip check below from using a
            // null pointer.
            ASSERT_NE(button, nullptr) << key.toStdString();
            EXPECT_FALSE(button->toolTip().isEmpty());
        }
    }
    // STAR can be looked up here because the last row left the bookmark button available.
    EXPECT_EQ(view->findChild<QToolButton *>(QStringLiteral("STAR"))->toolTip(), QStringLiteral("Bookmark Page"));
    EXPECT_EQ(prompter.boxes().size(), 0);
}

TEST_F(Toolbar, FreshControlDisablesEverythingAndSelectsPan)
{
    auto view = makeControl();
    for (QAction *a : inside(view).toolBar()->actions()) {
        if (a->isSeparator())
            continue;
        SCOPED_TRACE(ToolBarRoutines::buttonKey(a).toStdString());
        EXPECT_FALSE(a->isEnabled());
        // isChecked() is false for an action that is not checkable, so one comparison covers all
        // buttons: PAN has to be checked and the others must not be.
        EXPECT_EQ(a->isChecked(), ToolBarRoutines::buttonKey(a) == QLatin1String("PAN"));
    }
    EXPECT_TRUE(inside(view).rasterView()->panMode());
    auto *page = view->findChild<QLineEdit *>(QStringLiteral("txtPage"));
    EXPECT_EQ(page->text(), QStringLiteral("Page 0 of 0"));
    EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(inside(view).ViewPointer(), 0);
}

TEST_F(Toolbar, ButtonAndPopupItemShareOneAction)
{
    auto view = makeControl();
    const struct {
        const char *key;
        const char *item;
    } shared[] = {{"PRINT", "mnuPopupPrint"},
        {"PAN", "mnuPopupPan"},
        {"SELECTION", "mnuPopupSelect"},
        {"FITHEIGHT", "mnuPopupFitHeight"},
        {"FITWIDTH", "mnuPopupFitWidth"}};
    for (const auto &s : shared) {
        SCOPED_TRACE(s.key);
        QToolButton *button = view->findChild<QToolButton *>(QString::fromLatin1(s.key));
        QAction *item = view->findChild<QAction *>(QString::fromLatin1(s.item));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(item, nullptr);
        // The button must hold the very same QAction as the menu, not a matching copy. Enabled
        // state, check mark and triggering then stay in step without any code to synchronise them.
        EXPECT_EQ(button->defaultAction(), item);
        EXPECT_TRUE(inside(view).imageMenu()->actions().contains(item));
    }
    QStringList names;
    for (QAction *a : inside(view).imageMenu()->actions())
        names.append(a->objectName());
    // The whole menu is compared in order, separators included, so adding, moving or renaming an
    // item means updating this list.
    EXPECT_EQ(names,
        scrivio::test::strings({"mnuPopupPrint",
            "mnupopupsep0",
            "mnuPopupGrayscale",
            "mnuPop2Sep1",
            "mnuPopupPan",
            "mnuPopupSelect",
            "mnuPop2Sep2",
            "mnuPopupFitBest",
            "mnuPopupFitHeight",
            "mnuPopupFitWidth",
            "mnuPop2Sep3",
            "mnuPopupImageInfo",
            "mnuPopupAbout",
            "mnuDebug",
            // The zoom items close the menu.
            "mnuPopSepZoom",
            "mnuPopupZoomIn",
            "mnuPopupZoomOut",
            "mnuPopupActualSize"}));
    // A hidden action still belongs to the menu's action list, which is why mnuDebug appears in
    // the names above although the user does not see it.
    EXPECT_FALSE(view->findChild<QAction *>(QStringLiteral("mnuDebug"))->isVisible());
    EXPECT_EQ(view->findChild<QAction *>(QStringLiteral("mnuPopupPan"))->text(), QStringLiteral("Pa&n"));
}

TEST_F(Toolbar, IconsExistForEveryKeyInBothSizes)
{
    auto view = makeControl();
    const QStringList large = scrivio::test::strings({"PRINT",
        "THUMBS",
        "QUICKPRINT",
        "CANCEL",
        "FITHEIGHT",
        "FITWIDTH",
        "PAN",
        "PAGENEXT",
        "PAGEPREV",
        "PAGEGOTO",
        "ROTL",
        "ROTR",
        "SELECTION",
        "STAR"});
    EXPECT_EQ(inside(view).largeImages().keys(), large);
    // The small list has one key more than the large one, INFO, and it comes last; the comparison
    // depends on the order.
    EXPECT_EQ(inside(view).smallImages().keys(), large + scrivio::test::strings({"INFO"}));
    for (const ImageList *list : {&inside(view).largeImages(), &inside(view).smallImages()}) {
        for (const QString &key : list->keys()) {
            SCOPED_TRACE(key.toStdString());
            const QImage image = list->image(key).toImage();
            // The size is compared in device-independent units because the pixmap may hold more
            // pixels on a scaled screen: a 32-unit icon at ratio 2 is 64 by 64 pixels and still
            // passes.
            EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(list->size(), list->size()));
            // Legible artwork: a good share of the pixels is drawn, and the corners stay clear.
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    drawn += qAlpha(image.pixel(x, y)) > 128;
            // The limit scales with the real pixel count. For a 16 by 16 image it is 256 / 10 = 25
            // in integer division, so at least 26 pixels must be more than half opaque.
            EXPECT_GT(drawn, image.width() * image.height() / 10);
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        }
    }
}

// Artwork is rendered when an icon is first asked for; a key whose file is missing or does not
// render is not in the list, whichever of contains, image and keys asks first.
TEST(ImageListArtwork, KeysWithoutUsableArtworkAreLeftOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The QFile is local to the lambda, so its destructor flushes and closes the file before
    // fromArtwork can read it. A failed ASSERT in here leaves the lambda but not the test.
    const auto write = [&dir](const char *name, const QByteArray &text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The square covers 4 to 28 of 32 units. Drawn at 16 pixels it covers 2 to 14, so the centre
    // pixel at 8,8 is opaque and the corner at 0,0 stays clear, as checked below.
    write("GOOD.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect x="4" y="4" width="24" )"
        R"(height="24" fill="#27405e"/></svg>)");
    write("BAD.svg", "not an SVG");
    const QStringList keys = scrivio::test::strings({"GOOD", "BAD", "NONE"});
    // The loop varies which question is put to the list first. The "keys" pass matches neither
    // branch below and goes straight to the keys() check.
    for (const char *first : {"contains", "image", "keys"}) {
        SCOPED_TRACE(first);
        // A new list for each pass is essential: once a list has been asked, its artwork may
        // already be rendered and the order of questions would no longer be tested.
        const ImageList list = ImageList::fromArtwork(QStringLiteral("imlSmall"), 16, keys, dir.path());
        if (qstrcmp(first, "contains") == 0) {
            EXPECT_FALSE(list.contains(QStringLiteral("BAD")));
            EXPECT_FALSE(list.contains(QStringLiteral("NONE")));
        } else if (qstrcmp(first, "image") == 0) {
            EXPECT_TRUE(list.image(QStringLiteral("BAD")).isNull());
            EXPECT_TRUE(list.image(QStringLiteral("NONE")).isNull());
        }
        // Runs after the first question in each pass, so the earlier lookups of BAD and NONE must
        // not have added them to the list.
        EXPECT_EQ(list.keys(), scrivio::test::strings({"GOOD"}));
        EXPECT_TRUE(list.contains(QStringLiteral("GOOD")));
        const QImage good = list.image(QStringLiteral("GOOD")).toImage();
        EXPECT_EQ(good.deviceIndependentSize().toSize(), QSize(16, 16));
        EXPECT_EQ(qAlpha(good.pixel(good.width() / 2, good.height() / 2)), 255);
        EXPECT_EQ(qAlpha(good.pixel(0, 0)), 0);
    }
}

TEST_F(Toolbar, SmallButtonsMenuRestylesAndIsRememberedAtTheNextStart)
{
    {
        // The inner block destroys this control before the next one is made, so the second can
        // know the chosen style only from the saved settings.
        auto view = makeControl();
        QToolBar *bar = inside(view).toolBar();
        EXPECT_EQ(bar->iconSize(), QSize(32, 32));
        EXPECT_EQ(ToolBarRoutines::imageListName(bar), QStringLiteral("imlLarge"));
        // Taken before the style changes, because the check below is relative; the toolbar's exact
        // height depends on the platform style.
        const int viewTop = inside(view).rasterView()->y();
        view->findChild<QAction *>(QStringLiteral("mnuPopup1SmallButtons"))->trigger();
        // Triggering one item has to change both check marks, as the two sizes exclude each other.
        EXPECT_FALSE(view->findChild<QAction *>(QStringLiteral("mnuPopup1LargeButtons"))->isChecked());
        EXPECT_TRUE(view->findChild<QAction *>(QStringLiteral("mnuPopup1SmallButtons"))->isChecked());
        EXPECT_EQ(bar->iconSize(), QSize(16, 16));
        EXPECT_EQ(ToolBarRoutines::imageListName(bar), QStringLiteral("imlSmall"));
        // The lower toolbar moves the view up.
        EXPECT_LT(inside(view).rasterView()->y(), viewTop);

        // Captions are turned on after the position check, since text under the icons adds height
        // to the bar again.
        view->findChild<QAction *>(QStringLiteral("mnuPopup1ButtonCaptions"))->trigger();
        QAction *rotl = ToolBarRoutines::button(bar, QStringLiteral("ROTL"));
        EXPECT_EQ(ToolBarRoutines::buttonCaption(rotl), QStringLiteral("Rotate"));
        EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        view->Terminate();
    }
    SettingsStore store;
    // Booleans are stored as the words "True" and "False", and the comparison is with that exact
    // text. BigButtons is the inverse of the small-buttons item.
    EXPECT_EQ(store.read(QStringLiteral("ScrivioInet2"), QStringLiteral("Settings"), QStringLiteral("BigButtons")),
        QStringLiteral("False"));
    EXPECT_EQ(store.read(QStringLiteral("ScrivioInet2"), QStringLiteral("Settings"), QStringLiteral("ButtonCaptions")),
        QStringLiteral("True"));
    auto next = makeControl();
    EXPECT_TRUE(next->findChild<QAction *>(QStringLiteral("mnuPopup1SmallButtons"))->isChecked());
    EXPECT_TRUE(next->findChild<QAction *>(QStringLiteral("mnuPopup1ButtonCaptions"))->isChecked());
    EXPECT_EQ(inside(next).toolBar()->iconSize(), QSize(16, 16));
    EXPECT_EQ(ToolBarRoutines::buttonCaption(ToolBarRoutines::button(inside(next).toolBar(), QStringLiteral("PRINT"))),
        QStringLiteral("Print"));
}

TEST_F(Toolbar, SetToolBarStyleLeavesSeparatorsAndKeepsGoingPastAFailure)
{
    QToolBar bar;
    cUtilities utilities;
    ToolBarRoutines routines(utilities, &prompter);
    QAction *button = nullptr;
    // The return value 0 means success, and the new action comes back through the last argument.
    // The same variable is passed to the later calls, so PRINT is checked first and afterwards
    // looked up by key.
    ASSERT_EQ(routines.AddToolButton(
                  &bar, QStringLiteral("PRINT"), QStringLiteral("tip"), QStringLiteral("Print"), 0, button),
        0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(bar.findChild<QToolButton *>(QStringLiteral("PRINT"))->defaultAction(), button);
    routines.AddToolButton(&bar, QStringLiteral("sep1"), {}, {}, 3, button);
    // NOICON gets no picture in either image list below, which makes it the button that fails.
    // STAR is added after it on purpose: if styling stopped at the failure, STAR would have no
    // icon.
    routines.AddToolButton(&bar, QStringLiteral("NOICON"), {}, QStringLiteral("No icon"), 0, button);
    routines.AddToolButton(&bar, QStringLiteral("STAR"), {}, QStringLiteral("Bookmark"), 0, button);
    EXPECT_TRUE(ToolBarRoutines::ButtonExists(&bar, QStringLiteral("STAR")));
    // Keys are case-sensitive.
    EXPECT_FALSE(ToolBarRoutines::ButtonExists(&bar, QStringLiteral("star")));

    ImageList small(QStringLiteral("small"), 16);
    ImageList large(QStringLiteral("large"), 32);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    small.add(QStringLiteral("PRINT"), red);
    small.add(QStringLiteral("STAR"), red);
    // The first flag picks the large images and the second turns captions on, so this call asks
    // for small icons with captions.
    const qint32 result = routines.SetToolBarStyle(&bar, &small, &large, false, true);
    // The failure of one button is reported through the result, although the buttons after it are
    // still styled.
    EXPECT_EQ(result, 35601);
    EXPECT_EQ(bar.iconSize(), QSize(16, 16));
    EXPECT_FALSE(ToolBarRoutines::button(&bar, QStringLiteral("STAR"))->icon().isNull());
    EXPECT_EQ(ToolBarRoutines::buttonCaption(ToolBarRoutines::button(&bar, QStringLiteral("STAR"))),
        QStringLiteral("Bookmark"));
    QAction *separator = ToolBarRoutines::button(&bar, QStringLiteral("sep1"));
    EXPECT_TRUE(separator->icon().isNull());
    EXPECT_EQ(ToolBarRoutines::buttonCaption(separator), QString());
    // The error record names the procedure and carries the key and description of the failing
    // button, so the log tells which button had no picture.
    const cErrObject &errors = *utilities.ERRR();
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cUtilities.SetToolBarStyle"));
    EXPECT_TRUE(errors.extraData().contains(QStringLiteral("Btn.Key='NOICON'")));
    EXPECT_TRUE(errors.extraData().contains(QStringLiteral("Btn.Description='No icon'")));

    // Captions off: every button's caption becomes empty.
    routines.SetToolBarStyle(&bar, &small, &large, false, false);
    EXPECT_EQ(ToolBarRoutines::buttonCaption(ToolBarRoutines::button(&bar, QStringLiteral("PRINT"))), QString());
    // A missing toolbar is recorded and shown by AddToolButton.
    EXPECT_NE(routines.AddToolButton(nullptr, QStringLiteral("X"), {}, {}, 0, button), 0);
    // Exactly one box, although SetToolBarStyle has met NOICON twice by now: its failures are
    // recorded without a message, while AddToolButton shows its own.
    ASSERT_EQ(prompter.boxes().size(), 1);
    EXPECT_EQ(prompter.boxes().at(0).buttons, Prompter::Buttons::OK);
}

TEST_F(Toolbar, DispatchIgnoresDisabledButtonsAndWarnsForUnknownKeys)
{
    auto view = makeControl();
    QSignalSpy pages(view.get(), &ImageView::PageChanged);
    // The control is fresh, so PAGENEXT is disabled. The button and the Page Down key (code 34)
    // must both end without a page change or a message.
    inside(view).tlbImage_ButtonClick(QStringLiteral("PAGENEXT"));
    qint16 pageDown = 34;
    qint16 shift = 0;
    inside(view).viewKeyDown(pageDown, shift);
    EXPECT_EQ(pages.size(), 0);
    EXPECT_EQ(prompter.boxes().size(), 0);

    // The answer is queued first because the box is raised inside the call that follows.
    prompter.queue(Prompter::OK);
    inside(view).tlbImage_ButtonClick(QStringLiteral("ZOOMIN"));
    ASSERT_EQ(prompter.boxes().size(), 1);
    EXPECT_EQ(prompter.boxes().at(0).text, QStringLiteral("WARNING: No message handler for the \"ZOOMIN\" button!"));
    EXPECT_EQ(prompter.boxes().at(0).icon, Prompter::Icon::Exclamation);
}

TEST_F(Toolbar, RightClickShowsTheStyleMenuOnlyInUserMode)
{
    for (bool userMode : {false, true}) {
        SCOPED_TRACE(userMode);
        auto view = makeControl(true, userMode);
        view->show();
        // The press lands 3 pixels from the right end of the bar, away from the buttons that start
        // at its left.
        QTest::mousePress(inside(view).toolBar(), Qt::RightButton, {}, QPoint(inside(view).toolBar()->width() - 3, 5));
        if (userMode) {
            // Waits up to five seconds, as the menu may become visible only after events have been
            // processed.
            EXPECT_TRUE(scrivio::test::waitUntil([&] { return inside(view).buttonStyleMenu()->isVisible(); }, 5000));
        } else {
            EXPECT_FALSE(inside(view).buttonStyleMenu()->isVisible());
        }
        // Closes the popup before the control is destroyed at the end of the pass, so no open menu
        // is left over for the next step.
        inside(view).buttonStyleMenu()->hide();
    }
}

TEST_F(Toolbar, StatusDisplay)
{
    auto view = makeControl();
    auto *status = view->findChild<QLineEdit *>(QStringLiteral("txtCacheLoad"));
    auto *bar = view->findChild<QProgressBar *>(QStringLiteral("pgbPrintCache"));
    // The control is not shown in this test, so isVisible() would be false whatever ShowStatus
    // does. isHidden() reflects the explicit show and hide calls.
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(bar->isHidden());
    // The value 7 lies above the maximum 5. The maximum is raised to 7 so the bar reads full,
    // where QProgressBar would otherwise ignore a value outside its range.
    EXPECT_EQ(inside(view).ShowStatus(QStringLiteral(" Loading pages for print job..."), 7, 5, true), 0);
    EXPECT_FALSE(status->isHidden());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(status->text(), QStringLiteral(" Loading pages for print job..."));
    EXPECT_EQ(bar->maximum(), 7);
    EXPECT_EQ(bar->value(), 7);
    // The raised maximum must not stick: 2 of 5 brings it back down to 5.
    inside(view).ShowStatus(QStringLiteral(" Loading pages for print job..."), 2, 5, true);
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_EQ(bar->value(), 2);
    inside(view).ShowStatus(QStringLiteral("other"), 0, 0, false);
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(bar->isHidden());
    // The hiding call leaves the old text in place; "other" is not written.
    EXPECT_EQ(status->text(), QStringLiteral(" Loading pages for print job..."));
}

TEST_F(Toolbar, DebugWindowLinesAndKeys)
{
    auto view = makeControl();
    // Debug mode is still off, so this line is dropped and does not turn up later.
    inside(view).DebugWrite(QStringLiteral("ignored"));
    EXPECT_EQ(inside(view).debugWindowText(), QString());
    toggleDebugMode(*view, prompter);
    ASSERT_EQ(prompter.boxes().size(), 1);
    EXPECT_EQ(prompter.boxes().at(0).text, QStringLiteral("Debugging turned on.\nShift+T to view log."));
    inside(view).DebugWrite(QStringLiteral("a"));
    inside(view).DebugWrite(QStringLiteral("b"));
    // New lines go in at the top, each ended by CR LF, so the latest entry reads first. Lines are
    // collected even while the window is hidden.
    EXPECT_EQ(inside(view).debugWindowText(), QStringLiteral("b\r\na\r\n"));

    QWidget *debug = view->findChild<QWidget *>(QStringLiteral("txtDebug"));
    EXPECT_TRUE(debug->isHidden());
    // Shift is a bit mask: 1 is Shift alone, and 7 is Shift, Ctrl and Alt together. T works with
    // both, and each press toggles the window, so the first row shows it and the second hides it.
    const struct {
        qint16 key;
        qint16 shift;
    } showKeys[] = {{'T', 1}, {'T', 7}};
    qint16 key = showKeys[0].key;
    qint16 shift = showKeys[0].shift;
    inside(view).viewKeyDown(key, shift);
    EXPECT_FALSE(debug->isHidden());
    // The view moves right of the 2000-twip strip (133 pixels).
    EXPECT_EQ(inside(view).rasterView()->x(), 133);
    EXPECT_EQ(debug->width(), 133);
    key = showKeys[1].key;
    shift = showKeys[1].shift;
    inside(view).viewKeyDown(key, shift);
    EXPECT_TRUE(debug->isHidden());
    // With the strip gone the view returns to x = 1, not 0, which leaves a one-pixel margin.
    EXPECT_EQ(inside(view).rasterView()->x(), 1);

    key = 'C';
    shift = 7;
    inside(view).viewKeyDown(key, shift);
    EXPECT_EQ(inside(view).debugWindowText(), QString());
    // Emptying the log does not end debug mode, so a new line is still recorded.
    inside(view).DebugWrite(QStringLiteral("c"));
    EXPECT_EQ(inside(view).debugWindowText(), QStringLiteral("c\r\n"));

    // Debug mode off again: lines are dropped even while the window is shown.
    key = 'T';
    shift = 1;
    // Opens the window again, so that the dropped line below is tested with the log in view.
    inside(view).viewKeyDown(key, shift);
    prompter.queue(Prompter::OK);
    key = 'D';
    shift = 7;
    inside(view).viewKeyDown(key, shift);
    EXPECT_EQ(prompter.boxes().last().text, QStringLiteral("Debugging turned off.\nCtl+Alt+Shft+T to view log."));
    inside(view).DebugWrite(QStringLiteral("d"));
    // The line "d" is missing, yet "c" is still there: turning debug mode off stops new lines but
    // keeps the old text.
    EXPECT_EQ(inside(view).debugWindowText(), QStringLiteral("c\r\n"));
    EXPECT_EQ(prompter.unexpected(), 0);
}

TEST_F(Toolbar, DebugWindowPassesKeysOnAndHidesOnDoubleClick)
{
    auto view = makeControl();
    view->show();
    toggleDebugMode(*view, prompter);
    inside(view).DebugWrite(QStringLiteral("line"));
    auto *debug = view->findChild<QPlainTextEdit *>(QStringLiteral("txtDebug"));
    qint16 key = 'T';
    qint16 shift = 1;
    inside(view).viewKeyDown(key, shift);
    ASSERT_FALSE(debug->isHidden());
    // Keys typed into the debug window reach the viewer's key handler: Shift+C empties it.
    QList<int> downs;
    // Connected after the Shift+T above, so the list holds just the keys typed into the debug
    // window.
    QObject::connect(view.get(), &ImageView::KeyDown, view.get(), [&](qint16 &code, qint16 &) { downs << code; });
    QTest::keyClick(debug, Qt::Key_C, Qt::ShiftModifier);
    EXPECT_EQ(inside(view).debugWindowText(), QString());
    EXPECT_EQ(downs, QList<int>({16, 67})); // the Shift key itself, then C
    // A double click hides it; the view keeps its place until the next layout.
    const int viewLeft = inside(view).rasterView()->x();
    // A QPlainTextEdit receives its mouse events through its viewport, so the double click has to
    // be sent there and not to the edit itself.
    QTest::mouseDClick(debug->viewport(), Qt::LeftButton);
    EXPECT_TRUE(debug->isHidden());
    EXPECT_EQ(inside(view).rasterView()->x(), viewLeft);
}

} // namespace
