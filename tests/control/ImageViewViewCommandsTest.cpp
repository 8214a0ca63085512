/*
 * Runs view commands on a shown control that has a three-page document loaded from a DocServer,
 * and checks what the page view, menus, dialogs and host window make of them. The fixture writes
 * the pages, starts the server and loads page 1 before each test, and it records the control's
 * KeyDown signals in a list, calling an optional hook at each. Mouse tests turn image points into
 * client points through the view geometry, because the zoom depends on the window size. Later
 * tests put the control into a host window to check who gets a key, how Tab travels and what
 * tooltips and accessible names say.
 */
#include "ControlFixture.h"
#include "ControlLayout.h"
#include "DocServer.h"
#include "ImageList.h"
#include "LookHelpers.h"
#include "RasterView.h"
#include "ServerOptions.h"
#include "ToolBarRoutines.h"
#include "WaitUntil.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace scrivio::test
{

namespace
{

    // A 600 x 800 page at 300 dpi, 1 bit: a black square at (200, 300)-(299, 399), an arrow
    // pointing up at the top left, and a band of noise at the bottom (so the answer is a page of
    // several KB and not taken for a text answer).
    QByteArray pagePng(int page)
    {
        // Painted in 32-bit colour and reduced to one bit only after the drawing is done.
        QImage canvas(600, 800, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            p.fillRect(200, 300, 100, 100, Qt::black);
            p.setPen(QPen(Qt::black, 8));
            p.drawLine(60, 260, 60, 40);
            p.drawLine(60, 40, 20, 100);
            p.drawLine(60, 40, 100, 100);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Bold));
            p.drawText(QRect(120, 40, 460, 120), Qt::AlignCenter, QStringLiteral("Page %1").arg(page));
        }
        // A plain threshold, with no dither pattern, keeps the square solid, so a test can expect
        // pure black at its middle.
        QImage mono = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        // Seeded with the page number: a page has the same noise in every run, and the pages
        // differ from one another.
        QRandomGenerator noise {quint32(page)};
        // In a one-bit image setPixel() takes a colour table index, so the random 0 or 1 is a
        // valid value for each pixel of rows 700 to 799.
        for (int y = 700; y < 800; ++y)
            for (int x = 0; x < 600; ++x)
                mono.setPixel(x, y, noise.bounded(2));
        // PNG stores pixels per metre: 300 / 0.0254 is 11811. The image information dialog works
        // out its inches and dpi from this.
        mono.setDotsPerMeterX(11811);
        mono.setDotsPerMeterY(11811);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        mono.save(&buffer, "PNG");
        return bytes;
    }

    // One KeyDown signal as it arrived. The shift value is a sum of bits: 1 for Shift, 2 for Ctrl
    // and 4 for Alt.
    struct KeyPressed {
        int code;
        int shift;
    };

    // Gives each test its own folder, server and control, with page 1 already on screen. Failed
    // assertions in SetUp() skip the test body but still lead to TearDown(), which therefore has
    // to cope with members that were never filled.
    class ViewCommandsControl : public ControlFixture
    {
    protected:
        void SetUp() override
        {
            ControlFixture::SetUp();
            ASSERT_TRUE(temp.isValid());
            const QString docs = temp.filePath(QStringLiteral("docs"));
            for (int page = 1; page <= 3; ++page) {
                // The folder is named after the document ID and the files after the page number,
                // so page 2 is docs/4711/2.png.
                QDir().mkpath(docs + QStringLiteral("/4711"));
                QFile file(docs + QStringLiteral("/4711/%1.png").arg(page));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // The file is closed, and so flushed, when it goes out of scope at the end of each
                // round, before the server starts.
                file.write(pagePng(page));
            }
            ServerOptions options;
            QString error;
            ASSERT_TRUE(options.parse(
                {QStringLiteral("--docs"), docs, QStringLiteral("--log"), temp.filePath(QStringLiteral("server.log"))},
                &error))
                << error.toStdString();
            server = std::make_unique<DocServer>(options);
            ASSERT_TRUE(server->start(&error)) << error.toStdString();
            view = makeControl();
            view->setNoR(true);
            view->show();
            // The 0 says that the load was accepted, not that the page is there; the wait that
            // follows covers the rest.
            ASSERT_EQ(view->LoadDocumentByDocID(4711, 1, server->engineUrl()), 0);
            // Both conditions are needed: a control can be idle without showing an image.
            ASSERT_TRUE(waitUntil([&] { return view->isIdle() && raster().raster().hasImage(); }, 30000));
            // The modifier keys raise KeyDown of their own (16, 17, 18); the tests look at the others.
            QObject::connect(view.get(), &ImageView::KeyDown, view.get(), [this](qint16 &code, qint16 &shift) {
                if (code >= 16 && code <= 18)
                    return;
                // Recorded before the hook runs, so a hook already finds the current key in the
                // list.
                keys.append({code, shift});
                if (onKeyDown)
                    onKeyDown();
            });
        }
        void TearDown() override
        {
            EXPECT_EQ(prompter.unexpected(), 0);
            // The control goes first, while the server still runs and while keys and onKeyDown,
            // which its KeyDown handler uses, still exist. Left to the destructor, those two would
            // be destroyed before it, as they are declared after it.
            view.reset();
            // Null when SetUp() gave up before creating the server.
            if (server)
                server->stop();
        }

        RasterView &raster() { return *inside(view).rasterView(); }
        QWidget *viewport() { return raster().viewport(); }
        QAction *button(const char *key)
        {
            return ToolBarRoutines::button(inside(view).toolBar(), QString::fromLatin1(key));
        }
        QAction *item(const char *name) { return view->findChild<QAction *>(QString::fromLatin1(name)); }
        // Rounds to whole client pixels, which is why the drag tests compare image points with a
        // tolerance.
        QPoint clientOf(double x, double y) { return raster().viewGeometry().imageToClient(QPointF(x, y)).toPoint(); }
        // The image point at the centre of the visible area.
        QPointF shownCentre()
        {
            // The middle of the visible area in client pixels, turned back into image coordinates.
            const QSize vis = raster().viewGeometry().visibleSize();
            return raster().viewGeometry().clientToImage(QPointF(vis.width() / 2.0, vis.height() / 2.0));
        }
        void rightClick(const QPoint &at) { QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, at); }
        void zoomTo(double percent)
        {
            // The mode is set first, so that no fit mode stays in force and the given percentage
            // is what counts.
            raster().setSizeMode(ViewGeometry::kZoom);
            raster().setZoom(percent);
        }

        // Declared before the server and therefore destroyed after it, so the folder outlives what
        // reads from it.
        QTemporaryDir temp;
        std::unique_ptr<DocServer> server;
        std::unique_ptr<ImageView> view;
        QList<KeyPressed> keys;
        // Called for each recorded key at the moment of the signal. Tests use it to see how far
        // the control had got by then.
        std::function<void()> onKeyDown;
    };

    TEST_F(ViewCommandsControl, RubberBandDragZoomsToTheRegionAndPanModeIsBack)
    {
        inside(view).tlbImage_ButtonClick(QStringLiteral("SELECTION"));
        ASSERT_FALSE(raster().panMode());
        ASSERT_TRUE(button("SELECTION")->isChecked());

        // Both corners are worked out before the drag, because releasing the button changes the
        // zoom and with it the mapping.
        const QPoint from = clientOf(200, 300);
        const QPoint to = clientOf(300, 400);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
        EXPECT_EQ(raster().mousePointer(), RasterView::kPointerCross);
        QTest::mouseMove(viewport(), (from + to) / 2);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);

        // The view shows the square: centred on it, and filled by it along the limiting side.
        EXPECT_EQ(raster().sizeMode(), ViewGeometry::kZoom);
        const QPointF centre = shownCentre();
        // The square runs from 200 to 300 across and 300 to 400 down, so its middle is (250, 350).
        EXPECT_NEAR(centre.x(), 250, 4);
        EXPECT_NEAR(centre.y(), 350, 4);
        const QSize vis = raster().viewGeometry().visibleSize();
        const QPointF topLeft = raster().viewGeometry().clientToImage(QPointF(0, 0));
        const QPointF bottomRight = raster().viewGeometry().clientToImage(QPointF(vis.width(), vis.height()));
        // The four limits ask for the whole square to be in view, with 4 image pixels allowed for
        // rounding at each edge.
        EXPECT_LE(topLeft.x(), 204);
        EXPECT_LE(topLeft.y(), 304);
        EXPECT_GE(bottomRight.x(), 296);
        EXPECT_GE(bottomRight.y(), 396);
        // The window has other proportions than the square, so just one direction can be filled by
        // its 100 pixels; the other shows more. One close match out of the two is enough.
        EXPECT_TRUE(
            std::abs(bottomRight.x() - topLeft.x() - 100) < 8 || std::abs(bottomRight.y() - topLeft.y() - 100) < 8);
        const QImage shown = viewport()->grab().toImage();
        // Looks at the pixels really painted: the middle of the view must fall inside the black
        // square.
        EXPECT_EQ(shown.pixel(vis.width() / 2, vis.height() / 2), qRgb(0, 0, 0));

        // One rectangle ends the selection mode.
        EXPECT_TRUE(raster().panMode());
        EXPECT_TRUE(button("PAN")->isChecked());
        EXPECT_FALSE(button("SELECTION")->isChecked());
        EXPECT_EQ(raster().mousePointer(), RasterView::kPointerDefault);

        // The menu is opened to check that its two drag mode items agree with the toolbar after
        // the switch back.
        rightClick(QPoint(20, 20));
        ASSERT_TRUE(inside(view).imageMenu()->isVisible());
        EXPECT_TRUE(item("mnuPopupPan")->isChecked());
        EXPECT_FALSE(item("mnuPopupSelect")->isChecked());
        inside(view).imageMenu()->hide();
    }

    TEST_F(ViewCommandsControl, PanDragHoldsRepaintAndGrayscaleAndShowsThePanImage)
    {
        // Grayscale is turned on first; otherwise its drop to 0 during the drag could not be seen.
        inside(view).SetGrayscale(true);
        // At 400 percent the page measures 2400 x 3200 pixels, which leaves room to scroll in both
        // directions.
        zoomTo(400);
        raster().setHorizontalScrollPosition(500);
        raster().setVerticalScrollPosition(500);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        // From press to release the view neither repaints by itself nor shows grayscale, and the
        // pointer is the PAN picture from the large image list.
        EXPECT_FALSE(raster().autoRepaint());
        EXPECT_EQ(raster().grayscale(), 0);
        EXPECT_EQ(raster().mousePointer(), RasterView::kPointerCustom);
        EXPECT_EQ(raster().mouseIcon().toImage(), inside(view).largeImages().image(QStringLiteral("PAN")).toImage());
        QTest::mouseMove(viewport(), QPoint(150, 100));
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
        // The mouse went 50 pixels left and 50 up, so the page follows it and both scroll
        // positions grow: 500 + 50 = 550.
        EXPECT_EQ(raster().horizontalScrollInfo().position, 550);
        EXPECT_EQ(raster().verticalScrollInfo().position, 550);
        EXPECT_TRUE(raster().autoRepaint());
        EXPECT_EQ(raster().grayscale(), 1);
        // The release brings back the setting that was on before the press, not a fixed default.
        EXPECT_TRUE(inside(view).IsGrayscale());
        EXPECT_EQ(raster().mousePointer(), RasterView::kPointerDefault);
    }

    TEST_F(ViewCommandsControl, ImageMenuStatesFollowTheButtonsAndThePage)
    {
        rightClick(QPoint(30, 40));
        ASSERT_TRUE(inside(view).imageMenu()->isVisible());
        for (const char *name : {"mnuPopupPrint",
                 "mnuPopupFitBest",
                 "mnuPopupFitHeight",
                 "mnuPopupFitWidth",
                 "mnuPopupPan",
                 "mnuPopupSelect",
                 "mnuPopupImageInfo"})
            EXPECT_TRUE(item(name)->isEnabled()) << name;
        EXPECT_TRUE(item("mnuPopupPan")->isChecked());
        EXPECT_FALSE(item("mnuPopupSelect")->isChecked());
        inside(view).imageMenu()->hide();

        // Fit best goes with the fit-height button; the information item with a page shown.
        button("FITHEIGHT")->setEnabled(false);
        // Removes the picture without unloading the document, so the information item loses its
        // subject while the toolbar buttons keep their states.
        raster().freeRaster();
        rightClick(QPoint(30, 40));
        EXPECT_FALSE(item("mnuPopupFitBest")->isEnabled());
        EXPECT_FALSE(item("mnuPopupFitHeight")->isEnabled());
        EXPECT_FALSE(item("mnuPopupImageInfo")->isEnabled());
        // The counterpart: fit width has its own action, which nobody disabled, so it must not
        // follow fit height.
        EXPECT_TRUE(item("mnuPopupFitWidth")->isEnabled());
        inside(view).imageMenu()->hide();
    }

    TEST_F(ViewCommandsControl, ImageMenuCommands)
    {
        item("mnuPopupFitBest")->trigger();
        EXPECT_EQ(raster().sizeMode(), ViewGeometry::kFitWhole);
        item("mnuPopupFitHeight")->trigger();
        EXPECT_EQ(raster().sizeMode(), ViewGeometry::kZoom);
        // There is no size mode of its own for fit height; it is a computed zoom. With a client
        // height of 400 the 800-pixel page would get 400 / 800 * 100 = 50 percent.
        EXPECT_NEAR(raster().zoom(), raster().clientHeight() / 800.0 * 100.0, 1e-9);
        item("mnuPopupFitWidth")->trigger();
        EXPECT_EQ(raster().sizeMode(), ViewGeometry::kFitWidth);
        item("mnuPopupSelect")->trigger();
        EXPECT_FALSE(raster().panMode());
        item("mnuPopupPan")->trigger();
        EXPECT_TRUE(raster().panMode());

        // Grayscale toggles what IsGrayscale reports, with the check mark and the held value.
        const bool gray = inside(view).IsGrayscale();
        item("mnuPopupGrayscale")->trigger();
        EXPECT_EQ(inside(view).IsGrayscale(), !gray);
        EXPECT_EQ(item("mnuPopupGrayscale")->isChecked(), !gray);
        EXPECT_EQ(raster().grayscale(), gray ? 0 : 1);
        // The held value has to follow the toggle, or the end of a later hold would bring back the
        // old state.
        EXPECT_EQ(inside(view).grayHold(), gray ? 0 : 1);
        item("mnuPopupGrayscale")->trigger();
        EXPECT_EQ(inside(view).IsGrayscale(), gray);

        // The answer names the dialog and the button that closes it, and it has to be queued
        // before the command opens the dialog.
        dialogs.queue(QStringLiteral("dlgAbout"), {}, QStringLiteral("cmdOK"));
        item("mnuPopupAbout")->trigger();
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown().at(0).texts.value(QStringLiteral("txtAppVersion")), QStringLiteral("Version 2.2.6"));

        dialogs.queue(QStringLiteral("dlgAbout"), {}, QStringLiteral("cmdOK"));
        // The same dialog serves for the image information, with its text in a different field.
        item("mnuPopupImageInfo")->trigger();
        ASSERT_EQ(dialogs.shown().size(), 2);
        // 600 / 300 gives 2.00 inches. 800 / 300 is 2.67, which appears as 2.70, so the value is
        // rounded to one decimal and printed with two. Carriage returns are removed from the copy
        // before comparing.
        EXPECT_EQ(dialogs.shown().at(1).texts.value(QStringLiteral("txtDesc")).remove(QLatin1Char('\r')),
            QStringLiteral("Image Size: 2.00\" x 2.70\"\nImage pixels: 600 x 800\nResolution: 300 x 300 dpi\n"
                           "Color Depth: 1 bit per pixel\nDocID: 4711"));
        EXPECT_EQ(dialogs.unexpected(), 0);
    }

    TEST_F(ViewCommandsControl, ImageInformationFailureShowsTheLongErrorText)
    {
        // A bitmap with a size but no resolution, from which no inches can be worked out.
        Raster unknownResolution;
        unknownResolution.createBitmap(100, 100);
        raster().setRaster(unknownResolution);
        prompter.queue(Prompter::OK);
        item("mnuPopupImageInfo")->trigger();
        // The failure comes before the dialog is shown, so the user sees one message box and no
        // half-filled window.
        EXPECT_TRUE(dialogs.shown().isEmpty());
        ASSERT_EQ(prompter.boxes().size(), 1);
        // The long text, with line feeds for its line breaks as in every box.
        EXPECT_EQ(prompter.boxes().at(0).text,
            inside(view).errorObject()->LongErrStr().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Number and procedure stay in the error object after the box is closed.
        EXPECT_EQ(inside(view).errorObject()->Number(), 11);
        EXPECT_EQ(inside(view).errorObject()->ProcedureName(), QStringLiteral("dlgAbout.ShowImageInfo"));
    }

    TEST_F(ViewCommandsControl, ArrowKeysScrollTheView)
    {
        // Ten times enlarged, the page is 6000 x 8000 pixels, so the jumps in the table stay
        // within the scroll range.
        zoomTo(1000);
        // h and v are the scroll positions expected after the key, starting from 300 in both
        // directions.
        struct Case {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int code;
            int shift;
            int h;
            int v;
        };
        // The jump for Shift+Down uses the view's height in twips, not pixels. A 400-pixel view at
        // 15 twips to the pixel gives 6000.
        const int twipsHigh = raster().height() * ControlLayout::kTwipsPerPixel;
        // Without Shift, or with Shift joined by Ctrl, an arrow moves 30: Up goes from 300 to 270.
        // Shift alone sets a position outright: 0 for Up and Left, the view's own measure for Down
        // and Right, whatever the position was before.
        const Case cases[] = {
            {Qt::Key_Up, Qt::NoModifier, 38, 0, 300, 270},
            {Qt::Key_Down, Qt::NoModifier, 40, 0, 300, 330},
            {Qt::Key_Left, Qt::NoModifier, 37, 0, 270, 300},
            {Qt::Key_Right, Qt::NoModifier, 39, 0, 330, 300},
            {Qt::Key_Up, Qt::ControlModifier, 38, 2, 300, 270},
            {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, 40, 3, 300, 330},
            {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, 39, 7, 330, 300},
            {Qt::Key_Up, Qt::ShiftModifier, 38, 1, 300, 0},
            {Qt::Key_Left, Qt::ShiftModifier, 37, 1, 0, 300},
            {Qt::Key_Down, Qt::ShiftModifier, 40, 1, 300, twipsHigh},
            {Qt::Key_Right, Qt::ShiftModifier, 39, 1, raster().clientWidth(), 300},
        };
        // If the range ended earlier, the position would be cut to the maximum and the Shift+Down
        // case could not be told from a jump to the end.
        ASSERT_GT(raster().verticalScrollInfo().maximum, twipsHigh);
        for (const Case &c : cases) {
            // Each case starts from the same place, so the order of the table does not matter.
            raster().setHorizontalScrollPosition(300);
            raster().setVerticalScrollPosition(300);
            keys.clear();
            QPoint atKeyDown;
            // Reads the scroll position inside the signal, because a look afterwards could not
            // tell whether the scrolling came before or after KeyDown.
            onKeyDown = [&] {
                atKeyDown = QPoint(raster().horizontalScrollInfo().position, raster().verticalScrollInfo().position);
            };
            QTest::keyClick(&raster(), c.key, c.modifiers);
            // Fatal, because the first element is read next. Modifier keys do not add to the
            // count, as the fixture leaves them out.
            ASSERT_EQ(keys.size(), 1) << c.code << '/' << c.shift;
            EXPECT_EQ(keys[0].code, c.code);
            EXPECT_EQ(keys[0].shift, c.shift);
            // KeyDown comes after the action.
            EXPECT_EQ(atKeyDown, QPoint(c.h, c.v)) << c.code << '/' << c.shift;
        }
    }

    TEST_F(ViewCommandsControl, CommandKeysAndKeysOutsideTheTable)
    {
        // Filled during the signal, so the checks on it show that the command had already been
        // carried out when KeyDown was raised.
        int modeAtKeyDown = 0;
        onKeyDown = [&] { modeAtKeyDown = raster().sizeMode(); };
        QTest::keyClick(&raster(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(modeAtKeyDown, ViewGeometry::kZoom);
        EXPECT_NEAR(raster().zoom(), raster().clientHeight() / 800.0 * 100.0, 1e-9);
        QTest::keyClick(&raster(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(modeAtKeyDown, ViewGeometry::kFitWidth);
        const bool gray = inside(view).IsGrayscale();
        QTest::keyClick(&raster(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(inside(view).IsGrayscale(), !gray);
        // The same letters with other shift states, and keys outside the table, only raise KeyDown.
        keys.clear();
        QTest::keyClick(&raster(), Qt::Key_H, Qt::ControlModifier);
        QTest::keyClick(&raster(), Qt::Key_W, Qt::ShiftModifier);
        QTest::keyClick(&raster(), Qt::Key_G, Qt::ShiftModifier | Qt::AltModifier);
        QTest::keyClick(&raster(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&raster(), Qt::Key_F5, Qt::NoModifier);
        // Still the mode set by Ctrl+Shift+W, and grayscale still toggled once: none of the five
        // keys had an effect.
        EXPECT_EQ(raster().sizeMode(), ViewGeometry::kFitWidth);
        EXPECT_EQ(inside(view).IsGrayscale(), !gray);
        ASSERT_EQ(keys.size(), 5);
        // The letters arrive as their upper-case codes, H as 72 for instance, and the second
        // number adds up the modifiers: Shift and Alt give 1 + 4 = 5.
        const KeyPressed expected[] = {{72, 2}, {87, 1}, {71, 5}, {65, 3}, {116, 0}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(keys[i].code, expected[i].code) << i;
            EXPECT_EQ(keys[i].shift, expected[i].shift) << i;
        }
        EXPECT_TRUE(prompter.boxes().isEmpty());
    }

    TEST_F(ViewCommandsControl, PagingKeys)
    {
        struct Case {
            Qt::Key key;
            int code;
            int page;
        };
        // The cases build on each other and must keep their order: starting from page 1 the keys
        // lead to 2, 3, 2, 1 and 3.
        const Case cases[] = {
            {Qt::Key_PageDown, 34, 2},
            {Qt::Key_PageDown, 34, 3},
            {Qt::Key_PageUp, 33, 2},
            {Qt::Key_Home, 36, 1},
            {Qt::Key_End, 35, 3},
        };
        for (const Case &c : cases) {
            keys.clear();
            QTest::keyClick(&raster(), c.key, Qt::NoModifier);
            // The page comes from the server after the key has returned, so the test waits until
            // the control is idle and reports the new page.
            ASSERT_TRUE(waitUntil([&] { return view->isIdle() && view->Page() == c.page; }, 30000)) << c.code;
            ASSERT_EQ(keys.size(), 1);
            EXPECT_EQ(keys[0].code, c.code);
            EXPECT_EQ(view->PageCount(), 3);
        }
    }

    TEST_F(ViewCommandsControl, DebugKeys)
    {
        // The second line of the box depends on the modifiers pressed with D, and names the
        // matching shortcut for the log.
        struct Case {
            Qt::KeyboardModifiers modifiers;
            const char *lastLine;
        };
        const Case cases[] = {
            {Qt::ShiftModifier, "Shift+T to view log."},
            {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, "Ctl+Alt+Shft+T to view log."},
        };
        for (const Case &c : cases) {
            // Two answers, one for switching on and one for switching off.
            prompter.queue({Prompter::OK, Prompter::OK});
            // The list of boxes grows across the cases: the first uses positions 0 and 1, the
            // second 2 and 3.
            const qsizetype before = prompter.boxes().size();
            QTest::keyClick(&raster(), Qt::Key_D, c.modifiers);
            EXPECT_TRUE(inside(view).debugMode());
            // The mode must reach the helper object as well; both flags change together.
            EXPECT_TRUE(inside(view).imageHelp()->DebugPrinter());
            QTest::keyClick(&raster(), Qt::Key_D, c.modifiers);
            EXPECT_FALSE(inside(view).debugMode());
            EXPECT_FALSE(inside(view).imageHelp()->DebugPrinter());
            ASSERT_EQ(prompter.boxes().size(), before + 2);
            EXPECT_EQ(prompter.boxes().at(before).text,
                QStringLiteral("Debugging turned on.\n") + QString::fromLatin1(c.lastLine));
            EXPECT_EQ(prompter.boxes().at(before + 1).text,
                QStringLiteral("Debugging turned off.\n") + QString::fromLatin1(c.lastLine));

            // Debug mode is off again by now, yet the window can still be opened and closed:
            // showing the log does not depend on writing it.
            QTest::keyClick(&raster(), Qt::Key_T, c.modifiers);
            EXPECT_TRUE(inside(view).automationState().value(QStringLiteral("debugWindowVisible")).toBool());
            QTest::keyClick(&raster(), Qt::Key_T, c.modifiers);
            EXPECT_FALSE(inside(view).automationState().value(QStringLiteral("debugWindowVisible")).toBool());
        }
        // Switched on again, because DebugWrite() drops lines while the mode is off.
        prompter.queue(Prompter::OK);
        QTest::keyClick(&raster(), Qt::Key_D, Qt::ShiftModifier);
        inside(view).DebugWrite(QStringLiteral("a line"));
        // Makes sure there is something to clear, or the check after Shift+C would prove nothing.
        ASSERT_FALSE(inside(view).debugWindowText().isEmpty());
        QTest::keyClick(&raster(), Qt::Key_C, Qt::ShiftModifier);
        EXPECT_TRUE(inside(view).debugWindowText().isEmpty());
    }

    TEST_F(ViewCommandsControl, DesignModeRunsNothingAndRaisesNothing)
    {
        Ambient design;
        design.UserMode = false;
        // Design mode begins after the page is loaded, so there is a page on which the commands
        // could act.
        view->setAmbient(design);
        // A snapshot of the view's display values; comparing it afterwards catches a change of any
        // of them without naming each.
        const std::array<float, 16> before = raster().displayValues();
        QTest::keyClick(&raster(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&raster(), Qt::Key_D, Qt::ShiftModifier);
        QTest::keyClick(&raster(), Qt::Key_End, Qt::NoModifier);
        EXPECT_TRUE(keys.isEmpty());
        EXPECT_EQ(raster().displayValues(), before);
        EXPECT_FALSE(inside(view).debugMode());
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        // In user mode this press would start a pan, switching off the automatic repaint and
        // changing the pointer.
        EXPECT_TRUE(raster().autoRepaint());
        EXPECT_EQ(raster().mousePointer(), RasterView::kPointerDefault);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        rightClick(QPoint(50, 50));
        EXPECT_FALSE(inside(view).imageMenu()->isVisible());
        EXPECT_TRUE(prompter.boxes().isEmpty());
    }

    TEST_F(ViewCommandsControl, AutomationStateReportsTheView)
    {
        // The values set here differ from one another, so two fields mixed up in the report would
        // be noticed.
        zoomTo(250);
        raster().setHorizontalScrollPosition(120);
        raster().setVerticalScrollPosition(340);
        inside(view).tlbImage_ButtonClick(QStringLiteral("SELECTION"));
        inside(view).SetGrayscale(true);
        const QJsonObject state = inside(view).automationState().value(QStringLiteral("view")).toObject();
        EXPECT_EQ(state.value(QStringLiteral("zoom")).toDouble(), 250);
        // zoomTo() leaves the view in the kZoom mode, which is reported as the number 4.
        EXPECT_EQ(state.value(QStringLiteral("sizeMode")).toInt(), 4);
        EXPECT_EQ(state.value(QStringLiteral("dragMode")).toString(), QStringLiteral("selection"));
        EXPECT_EQ(state.value(QStringLiteral("grayscale")).toInt(), 1);
        EXPECT_EQ(state.value(QStringLiteral("horizontalScroll")).toInt(), 120);
        EXPECT_EQ(state.value(QStringLiteral("verticalScroll")).toInt(), 340);
    }

    TEST_F(ViewCommandsControl, ZoomByKeysWheelAndTheEndOfTheImageMenu)
    {
        // The three items close the menu, after the items it always had.
        const QList<QAction *> items = inside(view).imageMenu()->actions();
        ASSERT_GE(items.size(), 3);
        EXPECT_EQ(items.at(items.size() - 3)->text(), QStringLiteral("Zoom In"));
        EXPECT_EQ(items.at(items.size() - 2)->text(), QStringLiteral("Zoom Out"));
        EXPECT_EQ(items.at(items.size() - 1)->text(), QStringLiteral("Actual Size"));
        EXPECT_EQ(items.at(items.size() - 4)->objectName(), QStringLiteral("mnuPopSepZoom"));
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(items.at(items.size() - i)->isEnabled());

        // Builds the wheel event by hand and sends it straight to the viewport. The delta is in
        // eighths of a degree, and 120 is one notch of an ordinary wheel.
        const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            const QPointF at(50, 50);
            QWheelEvent event(at,
                viewport()->mapToGlobal(at),
                QPoint(),
                QPoint(0, delta),
                Qt::NoButton,
                modifiers,
                Qt::NoScrollPhase,
                false);
            QCoreApplication::sendEvent(viewport(), &event);
        };
        // act performs one gesture starting from 100 percent, and zoom is the percentage expected
        // after it.
        struct Case {
            const char *what;
            std::function<void()> act;
            double zoom;
        };
        // One step from 100 leads to 110 or 90. Two wheel movements of 60 add up to one notch and
        // so to a single step, as fine-grained wheels need. A wheel without Ctrl leaves the zoom
        // at 100.
        const Case cases[] = {
            {"Ctrl++", [&] { QTest::keyClick(&raster(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier); }, 110},
            {"Ctrl+=", [&] { QTest::keyClick(&raster(), Qt::Key_Equal, Qt::ControlModifier); }, 110},
            {"Ctrl+-", [&] { QTest::keyClick(&raster(), Qt::Key_Minus, Qt::ControlModifier); }, 90},
            {"Ctrl+wheel up", [&] { wheel(120, Qt::ControlModifier); }, 110},
            {"Ctrl+wheel down", [&] { wheel(-120, Qt::ControlModifier); }, 90},
            {"fine Ctrl+wheel, two halves",
                [&] { wheel(60, Qt::ControlModifier), wheel(60, Qt::ControlModifier); },
                110},
            {"wheel alone scrolls", [&] { wheel(-120, Qt::NoModifier); }, 100},
            {"menu Zoom In", [&] { item("mnuPopupZoomIn")->trigger(); }, 110},
            {"menu Zoom Out", [&] { item("mnuPopupZoomOut")->trigger(); }, 90},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // Back to 100 each time, so that the steps do not add up over the cases.
            zoomTo(100);
            c.act();
            EXPECT_NEAR(raster().zoom(), c.zoom, 1e-9);
            EXPECT_EQ(raster().sizeMode(), ViewGeometry::kZoom);
        }
        for (const auto &actualSize : std::initializer_list<std::function<void()>> {
                 [&] { QTest::keyClick(&raster(), Qt::Key_0, Qt::ControlModifier); },
                 [&] { item("mnuPopupActualSize")->trigger(); }}) {
            inside(view).tlbImage_ButtonClick(QStringLiteral("FITWIDTH"));
            // A precondition: if fit width happened to give 100 percent, the return to actual size
            // could not be seen.
            ASSERT_NE(raster().zoom(), 100);
            actualSize();
            EXPECT_EQ(raster().sizeMode(), ViewGeometry::kZoom);
            EXPECT_EQ(raster().zoom(), 100);
        }

        // Without a document the items are off, and the keys do nothing.
        view->Clear();
        EXPECT_FALSE(item("mnuPopupZoomIn")->isEnabled());
        EXPECT_FALSE(item("mnuPopupActualSize")->isEnabled());
    }

    TEST_F(ViewCommandsControl, MenuKeyAndShiftF10OpenTheImageMenu)
    {
        for (const Qt::KeyboardModifiers modifiers :
            {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            // The bare Menu key and F10 with Shift are the two keyboard ways to a context menu.
            const Qt::Key key = modifiers == Qt::NoModifier ? Qt::Key_Menu : Qt::Key_F10;
            QTest::keyClick(&raster(), key, modifiers);
            ASSERT_TRUE(inside(view).imageMenu()->isVisible());
            // The menu comes up with the same states as after a right click, so the keyboard route
            // has to prepare them too.
            EXPECT_TRUE(item("mnuPopupPan")->isChecked());
            EXPECT_TRUE(item("mnuPopupImageInfo")->isEnabled());
            // Closed before the next round, because an open popup takes the keys meant for the
            // page.
            inside(view).imageMenu()->hide();
        }
        // Both keys also raised KeyDown, although the control acted on them itself.
        EXPECT_EQ(keys.size(), 2);
    }

    // A host window around the control that records the keys reaching it and owns a shortcut.
    class KeyHost : public QWidget
    {
    public:
        // The keys that came through to the host, by their Qt codes.
        QList<int> keys;
        // One log for several sources: the host writes here, and so do the test's handlers for
        // KeyDown and KeyPress, which makes the order among them visible.
        QStringList order;

    protected:
        // Qt passes a key event on to the parent widget when the child ignores it, so a key
        // arrives here when neither the page view nor the control has used it up.
        void keyPressEvent(QKeyEvent *event) override
        {
            // The modifier keys reach the host as well; the test looks at the others.
            if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt)
                return;
            keys.append(event->key());
            order.append(QStringLiteral("host"));
        }
    };

    TEST_F(ViewCommandsControl, KeysTheMapDoesNotHoldGoToTheHostAfterKeyDown)
    {
        KeyHost host;
        host.resize(700, 500);
        // As a child of the host the control sends unused keys upwards, but the test's smart
        // pointer still owns it as well.
        view->setParent(&host);
        int hostShortcut = 0;
        auto *actualSizeOfHost = new QAction(&host);
        // The same combination as the control's own key for actual size, so that the two compete
        // for it.
        actualSizeOfHost->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
        host.addAction(actualSizeOfHost);
        QObject::connect(actualSizeOfHost, &QAction::triggered, &host, [&] { ++hostShortcut; });
        host.show();
        host.activateWindow();
        // Shortcuts and keyboard focus need an active window, so the test cannot go on without it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        raster().setFocus();
        ASSERT_TRUE(raster().hasFocus());
        onKeyDown = [&] { host.order.append(QStringLiteral("KeyDown")); };

        QTest::keyClick(&raster(), Qt::Key_F5);
        QTest::keyClick(&raster(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        // F5 is not in the key map and goes on to the host. Ctrl+Shift+H is a command of the
        // control and stops there, though KeyDown is raised for both.
        EXPECT_EQ(host.keys, QList<int> {Qt::Key_F5});
        EXPECT_EQ(host.order, strings({"KeyDown", "host", "KeyDown"}));
        // A typed key: KeyDown first, then KeyPress, then the host.
        host.order.clear();
        QObject::connect(
            view.get(), &ImageView::KeyPress, &host, [&](qint16 &) { host.order.append(QStringLiteral("KeyPress")); });
        QTest::keyClick(&raster(), Qt::Key_Q);
        EXPECT_EQ(host.order, strings({"KeyDown", "KeyPress", "host"}));

        // The control's own key wins over the host's shortcut while the page has the focus.
        inside(view).tlbImage_ButtonClick(QStringLiteral("FITWIDTH"));
        QTest::keyClick(&raster(), Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(raster().zoom(), 100);
        // The zoom shows that the control ran its command, and the counter that the host's
        // shortcut did not run in addition.
        EXPECT_EQ(hostShortcut, 0);

        // A command the host takes out of the map leaves its key to the host.
        view->setKeyBindings(QStringLiteral("FitWidth=F5"));
        QTest::keyClick(&raster(), Qt::Key_0, Qt::ControlModifier);
        // The new map names FitWidth alone. That Ctrl+0 now reaches the host shows that setting a
        // map replaces the former one and does not add to it.
        EXPECT_EQ(hostShortcut, 1);
        zoomTo(100);
        QTest::keyClick(&raster(), Qt::Key_F5);
        EXPECT_EQ(raster().sizeMode(), ViewGeometry::kFitWidth);
        // The second F5 is missing here, because it has become a command of the control. Ctrl+0 is
        // missing too, since the host took it as a shortcut and not as a key press.
        EXPECT_EQ(host.keys, (QList<int> {Qt::Key_F5, Qt::Key_Q}));
        // Takes the control away from the host before the host is destroyed; otherwise the host
        // would delete its child and the smart pointer would delete it a second time.
        view->setParent(nullptr);
    }

    QString accessibleName(QWidget *w)
    {
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(w);
        // A widget without an accessibility interface gives an empty name, which the caller
        // reports in the same way as a missing one.
        return ai ? ai->text(QAccessible::Name) : QString();
    }

    // Every widget a person can reach from the keyboard under root has an accessible name, and no
    // two reachable siblings share one.
    void expectNamedWithoutTwins(QWidget *root)
    {
        // root itself is in the list, so its direct children are compared with each other too.
        QList<QWidget *> parents {root};
        parents.append(root->findChildren<QWidget *>());
        for (QWidget *parent : parents) {
            // Starts empty for each parent: equal names are a fault among siblings, but allowed in
            // different groups. It maps the name to the object that used it first, for the
            // message.
            QMap<QString, QString> seen;
            for (QWidget *w : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                // isVisibleTo() asks whether the widget would show if root did, so the check also
                // works before root is on screen.
                if (!w->isVisibleTo(root) || w->focusPolicy() == Qt::NoFocus)
                    continue;
                const QString name = accessibleName(w);
                EXPECT_FALSE(name.isEmpty())
                    << w->objectName().toStdString() << " in " << root->objectName().toStdString();
                EXPECT_FALSE(seen.contains(name)) << name.toStdString() << ": " << w->objectName().toStdString()
                                                  << " and " << seen.value(name).toStdString();
                seen.insert(name, w->objectName());
            }
        }
    }

    TEST_F(ViewCommandsControl, ReachableWidgetsOfTheControlAndItsDialogsHaveNames)
    {
        // The optional buttons are switched on so that their names are checked along with the
        // rest.
        view->setThumbsAvailable(true);
        view->setBookmarkAvailable(true);
        inside(view).UpdateUI();
        expectNamedWithoutTwins(view.get());
        const auto named = [&](const char *object) {
            return accessibleName(view->findChild<QWidget *>(QString::fromLatin1(object)));
        };
        // The two rotate buttons need names that tell the direction, because a person who cannot
        // see the icons has nothing else to go by.
        EXPECT_EQ(named("ROTL"), QStringLiteral("Rotate left"));
        EXPECT_EQ(named("ROTR"), QStringLiteral("Rotate right"));
        QAccessibleInterface *page = QAccessible::queryAccessibleInterface(&raster());
        EXPECT_EQ(page->text(QAccessible::Name), QStringLiteral("Page view"));
        // The page position is kept in the description, so the name of the view stays the same
        // from page to page.
        EXPECT_EQ(page->text(QAccessible::Description), QStringLiteral("Page 1 of 3"));

        QStringList checked;
        // Looks at a dialog while it is still open; the call that reports its closing is ignored.
        dialogs.setObserver([&](const ScriptedDialogRunner::Shown &shown, bool closed) {
            if (closed)
                return;
            // The dialogs are children of the control, so they can be found by name from there.
            auto *dialog = view->findChild<QDialog *>(shown.name);
            ASSERT_NE(dialog, nullptr) << shown.name.toStdString();
            expectNamedWithoutTwins(dialog);
            checked.append(shown.name);
        });
        // Cancel is queued for this dialog and the next, so neither a page change nor a print job
        // results from opening them.
        dialogs.queue(QStringLiteral("dlgGotoPage"), {}, QStringLiteral("cmdCancel"));
        inside(view).tlbImage_ButtonClick(QStringLiteral("PAGEGOTO"));
        dialogs.queue(QStringLiteral("dlgPrint"), {}, QStringLiteral("cmdCancel"));
        inside(view).tlbImage_ButtonClick(QStringLiteral("PRINT"));
        dialogs.queue(QStringLiteral("dlgAbout"), {}, QStringLiteral("cmdOK"));
        item("mnuPopupAbout")->trigger();
        // Confirms that the observer really saw all three dialogs; without this the test could
        // pass with nothing examined.
        EXPECT_EQ(checked, strings({"dlgGotoPage", "dlgPrint", "dlgAbout"}));
        // The observer refers to local variables, so it is removed before they go out of scope.
        dialogs.setObserver({});

        // The thumbnail window, a window of its own.
        inside(view).tlbImage_ButtonClick(QStringLiteral("THUMBS"));
        QWidget *thumbs = nullptr;
        // It is searched for among the application's top-level windows, and one that is hidden
        // does not count.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("fThumbNails") && w->isVisible())
                thumbs = w;
        }
        ASSERT_NE(thumbs, nullptr);
        expectNamedWithoutTwins(thumbs);
    }

    TEST_F(ViewCommandsControl, ThumbnailWindowIconsStandOutOnADarkToolbar)
    {
        // In force before the thumbnail window is opened and until the end of the test, so the
        // icons are judged under the dark palette.
        PaletteScope dark(darkPalette());
        view->setThumbsAvailable(true);
        inside(view).UpdateUI();
        inside(view).tlbImage_ButtonClick(QStringLiteral("THUMBS"));
        QWidget *thumbs = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("fThumbNails") && w->isVisible())
                thumbs = w;
        }
        ASSERT_NE(thumbs, nullptr);
        auto *bar = thumbs->findChild<QToolBar *>(QStringLiteral("tlbThumbs"));
        ASSERT_NE(bar, nullptr);
        const QColor background = bar->palette().color(bar->backgroundRole());
        // Confirms that the dark palette reached this toolbar; on a light background the contrast
        // check would say nothing about dark mode.
        ASSERT_LT(background.lightness(), 128);
        int checked = 0;
        for (QToolButton *b : bar->findChildren<QToolButton *>()) {
            // Buttons without an action or a picture have no icon to judge.
            if (!b->defaultAction() || b->icon().isNull())
                continue;
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_GE(contrastShare(b->icon().pixmap(bar->iconSize()), background), 0.6);
            ++checked;
        }
        // Fails if the loop skipped every button, which would otherwise look like success.
        EXPECT_GT(checked, 0);
    }

    TEST_F(ViewCommandsControl, TabReachesTheToolbarButtonsWhoseTooltipsShowTheirKeys)
    {
        QWidget host;
        host.resize(700, 500);
        view->setParent(&host);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        raster().setFocus();
        QStringList reached;
        // Follows the focus for at most 40 steps. The limit is needed because Tab goes round in a
        // circle and would never end by itself.
        for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Lets focus changes that were put off to the event loop take place before the next
            // look.
            QCoreApplication::processEvents();
            if (QApplication::focusWidget())
                reached.append(QApplication::focusWidget()->objectName());
        }
        // Every shown button, and the chevron when buttons overflow into it.
        for (QAction *a : inside(view).toolBar()->actions()) {
            // A button that did not fit on the bar is not visible there, so it cannot be expected
            // in the Tab order.
            if (!a->isSeparator() && a->isEnabled() && inside(view).toolBar()->widgetForAction(a)->isVisible()) {
                EXPECT_TRUE(reached.contains(ToolBarRoutines::buttonKey(a)))
                    << ToolBarRoutines::buttonKey(a).toStdString();
            }
        }
        // This is the object name Qt itself gives to the button that opens the rest of an overfull
        // toolbar.
        const QWidget *more = inside(view).toolBar()->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(more, nullptr);
        // Works in both directions: the chevron must be reached when it shows and must not be
        // reached when it does not.
        EXPECT_EQ(reached.contains(QStringLiteral("qt_toolbar_ext_button")), more->isVisible());
        EXPECT_TRUE(reached.contains(QStringLiteral("lvrImage")));
        // Shift+Tab from the host's widget after the control comes into the control (its surface),
        // and once more goes on backwards to the page instead of bouncing forward out again.
        auto *after = new QLineEdit(&host);
        after->setObjectName(QStringLiteral("hostField"));
        // Puts the host's field directly after the control, so that going back from it must lead
        // into the control.
        QWidget::setTabOrder(view.get(), after);
        after->show();
        after->setFocus();
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), view.get());
        QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Waits, because the move from the surface to the page may take another turn of the event
        // loop.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &raster(); }, 30000));
        // Space on a focused button runs its command.
        QWidget *next = view->findChild<QWidget *>(QStringLiteral("PAGENEXT"));
        next->setFocus();
        QTest::keyClick(next, Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return view->isIdle() && view->Page() == 2; }, 30000));

        // Sends the tooltip event itself and does not wait for the hover delay, then reads the
        // text Qt is showing.
        const auto tipOf = [&](const char *key) {
            QWidget *button = view->findChild<QWidget *>(QString::fromLatin1(key));
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
            QCoreApplication::sendEvent(button, &help);
            return QToolTip::text();
        };
        EXPECT_EQ(tipOf("PAGENEXT"), QStringLiteral("Next page (PgDown)"));
        EXPECT_EQ(tipOf("PRINT"), QStringLiteral("Print document (Ctrl+Shift+P)"));
        // No key is bound to this command, so the tooltip has no brackets after it.
        EXPECT_EQ(tipOf("ROTL"), QStringLiteral("Rotate left"));
        view->setKeyBindings(QStringLiteral("PageNext=N, Shift+Down"));
        // The tooltip follows the current map at once, and lists both keys when a command has two.
        EXPECT_EQ(tipOf("PAGENEXT"), QStringLiteral("Next page (N, Shift+Down)"));
        // The button table's text itself stays as it is.
        EXPECT_EQ(button("PAGENEXT")->toolTip(), QStringLiteral("Next page"));
        QToolTip::hideText();
        // Released from the host for the same reason as in the host key test: only the smart
        // pointer may delete the control.
        view->setParent(nullptr);
    }

    TEST_F(ViewCommandsControl, ASlowPageIsAnnouncedUntilItArrivesOrIsCancelled)
    {
        ServerOptions options;
        QString error;
        ASSERT_TRUE(options.parse({QStringLiteral("--docs"),
                                      temp.filePath(QStringLiteral("docs")),
                                      QStringLiteral("--fault-delay"),
                                      QStringLiteral("600000:4711:2")},
            &error))
            << error.toStdString();
        // A second server over the same files that holds back page 2 of document 4711, while page
        // 1 arrives as usual.
        DocServer slow(options);
        ASSERT_TRUE(slow.start(&error)) << error.toStdString();
        // The document is loaded again from this server, so that the next page is requested from
        // it and not from the fixture's.
        ASSERT_EQ(view->LoadDocumentByDocID(4711, 1, slow.engineUrl()), 0);
        ASSERT_TRUE(waitUntil([&] { return view->isIdle() && raster().raster().hasImage(); }, 30000));
        auto *note = view->findChild<QLabel *>(QStringLiteral("lblLoading"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isHidden());

        QTest::keyClick(&raster(), Qt::Key_PageDown);
        // Checked directly after the key, without waiting: the note has to appear before any
        // answer is there.
        EXPECT_FALSE(note->isHidden());
        EXPECT_EQ(note->text(), QStringLiteral("Loading page 2..."));
        // Still there once the fetch delay has run out and the download waits on the server.
        ASSERT_TRUE(waitUntil(
            [&] {
                // A request in this list means that the download itself is under way, which is the
                // later of the two phases the note has to last through.
                return !inside(view).automationState().value(QStringLiteral("mPendingRequests")).toArray().isEmpty();
            },
            30000));
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(view->geometry().contains(note->geometry()));
        // Its top left corner must lie over the page view, where a person waiting for the page is
        // looking.
        EXPECT_TRUE(raster().geometry().contains(note->geometry().topLeft()));

        inside(view).tlbImage_ButtonClick(QStringLiteral("CANCEL"));
        // Cancelling takes the note away at once, although the server has not answered.
        EXPECT_TRUE(note->isHidden());
        slow.stop();
    }

    TEST_F(ViewCommandsControl, FirstPageComesWithGrayscaleAndTheResizeHoldIsNotIdle)
    {
        // Grayscale is on from the setting's default, and the first page of the set-up ended the hold of its show.
        ASSERT_EQ(raster().grayscale(), 1);
        // The -1 stands for no value being held; during a hold this is the state to be brought
        // back.
        ASSERT_EQ(inside(view).grayHold(), -1);
        // Far longer than the test runs, so the hold cannot end by its own delay and the page load
        // is the only thing left to end it.
        view->setResizeDelay(600000);
        view->Clear();
        ASSERT_FALSE(raster().raster().hasImage());
        // A resize of the empty control takes the hold...
        view->resize(620, 420);
        EXPECT_EQ(raster().grayscale(), 0);
        // A hold counts as being busy, so anyone waiting for idle does not catch the view without
        // its grayscale.
        EXPECT_FALSE(view->isIdle());
        // ...which the first page ends: it is drawn with grayscale straight away.
        ASSERT_EQ(view->LoadDocumentByDocID(4711, 1, server->engineUrl()), 0);
        // Becoming idle within 30 seconds, with the delay set twenty times as long, proves that
        // the page ended the hold.
        ASSERT_TRUE(waitUntil([&] { return view->isIdle(); }, 30000));
        ASSERT_TRUE(raster().raster().hasImage());
        EXPECT_EQ(raster().grayscale(), 1);
        EXPECT_EQ(inside(view).grayHold(), -1);

        // With a page shown a resize holds grayscale as before, and the control is busy until it is back.
        view->setResizeDelay(50);
        view->resize(640, 440);
        // Read before the event loop runs again, so the short delay cannot have ended the hold
        // yet.
        EXPECT_EQ(raster().grayscale(), 0);
        EXPECT_FALSE(view->isIdle());
        ASSERT_TRUE(waitUntil([&] { return view->isIdle(); }, 30000));
        EXPECT_EQ(raster().grayscale(), 1);
    }

    // Not a check: with SCRIVIO_SCREENSHOT_DIR set, the control is saved as PNG after each of the
    // view commands so a person can look at them.
    TEST_F(ViewCommandsControl, Screenshots)
    {
        const QString dir = qEnvironmentVariable("SCRIVIO_SCREENSHOT_DIR");
        // Skipped and not passed, so the report shows that no pictures were written.
        if (dir.isEmpty())
            GTEST_SKIP() << "SCRIVIO_SCREENSHOT_DIR not set";
        // A fixed size keeps the pictures of different runs comparable.
        view->resize(500, 450);
        const auto save
            = [&](const char *name) { view->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name)); };
        inside(view).tlbImage_ButtonClick(QStringLiteral("FITWIDTH"));
        save("1-fitwidth.png");
        inside(view).tlbImage_ButtonClick(QStringLiteral("FITHEIGHT"));
        save("2-fitheight.png");
        // Goes through the image helper directly and enlarges the fit-height view saved just
        // before.
        inside(view).imageHelp()->imgZoomIn();
        save("3-zoomin.png");
        inside(view).tlbImage_ButtonClick(QStringLiteral("ROTR"));
        save("4-rotated-right.png");
        // Turns the page upright again, because the corner points of the drag below are those of
        // the unrotated page.
        inside(view).tlbImage_ButtonClick(QStringLiteral("ROTL"));
        inside(view).tlbImage_ButtonClick(QStringLiteral("FITWIDTH"));
        inside(view).tlbImage_ButtonClick(QStringLiteral("SELECTION"));
        // A rectangle 10 image pixels larger than the black square on each side, so the picture
        // shows the square with a white border around it.
        const QPoint from = clientOf(190, 290);
        const QPoint to = clientOf(310, 410);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);
        save("5-rubberband.png");
    }

} // namespace

} // namespace scrivio::test
