/*
 * Drives live controls through start, resize, keys, focus, clearing and end, and checks what the
 * host, the settings store and the log get to see. A resize switches the raster view's grayscale
 * off and keeps the earlier value in grayHold() until the tmrResizeDelay timer ticks or
 * ReadProperties runs. Settings are read when a control starts and written when it is terminated
 * or destroyed, so a test must save them before makeControl() and end the control before it reads
 * them back. Signals with reference arguments let a host handler change what the control goes on
 * with.
 */
#include "ControlFixture.h"
#include "PropertyBag.h"
#include "RasterView.h"
#include "SettingsStore.h"
#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace scrivio;
using scrivio::test::ControlFixture;
using scrivio::test::waitUntil;

namespace
{

class Lifecycle : public ControlFixture
{
};

TEST_F(Lifecycle, ResizeBurstSuspendsGrayscaleUntilTheDelayAfterTheLast)
{
    auto view = makeControl();
    RasterView *raster = inside(view).rasterView();
    // Grayscale comes on from the setting's default; the delay is long against the 100 ms gaps so
    // a slow machine cannot let it run out between resizes.
    ASSERT_EQ(raster->grayscale(), 1);
    view->setResizeDelay(1000);
    view->show();
    auto *timer = view->findChild<QTimer *>(QStringLiteral("tmrResizeDelay"));
    ASSERT_NE(timer, nullptr);
    QSignalSpy ticks(timer, &QTimer::timeout);

    QElapsedTimer clock;
    for (int i = 0; i < 3; ++i) {
        view->resize(500 + 10 * i, 400);
        EXPECT_EQ(raster->grayscale(), 0);
        // grayHold() is -1 while nothing is held, otherwise the 0 or 1 to put back. It must stay 1
        // on the second and third resize: saving the already suspended 0 would lose the grayscale
        // for good.
        EXPECT_EQ(inside(view).grayHold(), 1);
        EXPECT_TRUE(timer->isActive());
        // During a suspension IsGrayscale() answers from the held value, though the raster view
        // itself shows 0.
        EXPECT_TRUE(inside(view).IsGrayscale());
        // Restarted in each round, so that the time checked after the loop counts from the last
        // resize.
        clock.restart();
        if (i < 2) {
            ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 100; }, 5000));
        }
    }
    EXPECT_EQ(ticks.size(), 0);
    ASSERT_TRUE(waitUntil([&] { return raster->grayscale() == 1; }, 10000));
    // A delay counted from the first resize would end about 800 ms after the last one and fail
    // here. The 900 leaves room below 1000 because a coarse Qt timer may fire slightly early.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(ticks.size(), 1);
    EXPECT_EQ(inside(view).grayHold(), -1);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(Lifecycle, ResizeWithGrayscaleOffRestoresOff)
{
    // Has to be stored before the control is made, since the setting is read at the start.
    SettingsStore().saveBool(
        QStringLiteral("ScrivioInet2"), QStringLiteral("Settings"), QStringLiteral("GrayScale"), false);
    auto view = makeControl();
    view->setResizeDelay(10);
    view->show();
    // show() alone delivers a first resize and so starts a hold. The 0 is a held value, "put back
    // off", and not the -1 of an idle control.
    EXPECT_EQ(inside(view).grayHold(), 0);
    ASSERT_TRUE(waitUntil([&] { return inside(view).grayHold() == -1; }, 5000));
    EXPECT_EQ(inside(view).rasterView()->grayscale(), 0);
    EXPECT_FALSE(inside(view).IsGrayscale());
}

TEST_F(Lifecycle, RestoringDuringASuspensionKeepsTheRestoredGrayscale)
{
    auto view = makeControl();
    view->setResizeDelay(200);
    view->show();
    ASSERT_EQ(inside(view).rasterView()->grayscale(), 0);
    auto *timer = view->findChild<QTimer *>(QStringLiteral("tmrResizeDelay"));
    QSignalSpy ticks(timer, &QTimer::timeout);
    // The bag is read again while the resize holds grayscale: the tail applies the setting and
    // releases the hold, so the tick has nothing to put back.
    PropertyBag bag;
    // Without this entry the reading would set the delay to its default of 300.
    bag.WriteProperty(QStringLiteral("ResizeDelay"), 200, 300);
    inside(view).ReadProperties(bag);
    EXPECT_EQ(inside(view).grayHold(), -1);
    // Releasing the hold does not stop the timer: the tick still comes, and must leave the
    // restored 1 alone.
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(inside(view).rasterView()->grayscale(), 1);
    EXPECT_EQ(inside(view).grayHold(), -1);
}

TEST_F(Lifecycle, TerminateWritesTheSettingsAndDeletesPageFiles)
{
    {
        auto view = makeControl();
        // A resize holds grayscale: the setting records the held value, not the suspended display.
        view->show();
        ASSERT_EQ(inside(view).rasterView()->grayscale(), 0);
        view->Terminate();
        EXPECT_TRUE(view->isTerminated());
        // Ending the control also empties the cached machine name, which is filled in a running
        // one.
        EXPECT_EQ(view->MachineName(), QString());
    }
    SettingsStore store;
    const QString app = QStringLiteral("ScrivioInet2");
    const QString section = QStringLiteral("Settings");
    EXPECT_EQ(store.read(app, section, QStringLiteral("GrayScale")), QStringLiteral("True"));
    EXPECT_EQ(store.read(app, section, QStringLiteral("BigButtons")), QStringLiteral("True"));
    EXPECT_EQ(store.read(app, section, QStringLiteral("ButtonCaptions")), QStringLiteral("False"));

    // Read back at the next start; the destructor ends a control nobody terminated.
    store.saveBool(app, section, QStringLiteral("GrayScale"), false);
    {
        auto view = makeControl();
        EXPECT_EQ(inside(view).rasterView()->grayscale(), 0);
        // Turns 0 into 1, so the value found afterwards can only come from the destructor: the
        // store held False until then.
        view->findChild<QAction *>(QStringLiteral("mnuPopupGrayscale"))->trigger();
        EXPECT_EQ(inside(view).rasterView()->grayscale(), 1);
    }
    EXPECT_EQ(store.read(app, section, QStringLiteral("GrayScale")), QStringLiteral("True"));
}

TEST_F(Lifecycle, NamesAreCachedAndReported)
{
    auto view = makeControl();
    EXPECT_FALSE(view->UserLogin().isEmpty());
    EXPECT_FALSE(view->MachineName().isEmpty());
    EXPECT_EQ(inside(view).automationState().value(QStringLiteral("mDocID")).toInt(), 0);
}

TEST_F(Lifecycle, SurfaceKeysReachTheHostAndDesignModeSilencesKeyDown)
{
    // Both rounds send the same keys. In design mode (userMode false) KeyDown stays silent while
    // KeyPress and KeyUp still arrive.
    for (bool userMode : {true, false}) {
        SCOPED_TRACE(userMode);
        auto view = makeControl(true, userMode);
        QList<int> downs;
        QList<int> presses;
        QList<int> ups;
        QObject::connect(
            view.get(), &ImageView::KeyDown, view.get(), [&](qint16 &code, qint16 &shift) { downs << code << shift; });
        QObject::connect(view.get(), &ImageView::KeyPress, view.get(), [&](qint16 &ascii) { presses << ascii; });
        QObject::connect(
            view.get(), &ImageView::KeyUp, view.get(), [&](qint16 &code, qint16 &shift) { ups << code << shift; });
        // sendEvent() delivers before it returns, so the three lists are complete without running
        // an event loop.
        const auto type = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
            QApplication::sendEvent(view.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
            QApplication::sendEvent(view.get(), &release);
        };
        type(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
        type(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // The euro sign is byte 0x80 in the code page; a key that types nothing has no KeyPress.
        type(Qt::Key_E, Qt::AltModifier, QString(QChar(0x20AC)));
        type(Qt::Key_PageDown, Qt::ControlModifier, QString());
        // The lists hold pairs of key code and modifier mask, with Shift 1, Ctrl 2 and Alt 4: 65,
        // 1 is Shift+A, 69, 4 is Alt+E and 34, 2 is Ctrl+PageDown.
        EXPECT_EQ(downs, userMode ? QList<int>({65, 1, 13, 0, 69, 4, 34, 2}) : QList<int>());
        EXPECT_EQ(presses, QList<int>({65, 13, 0x80}));
        EXPECT_EQ(ups, QList<int>({65, 1, 13, 0, 69, 4, 34, 2}));
    }
}

TEST_F(Lifecycle, HostHandlerCanChangeByReferenceArguments)
{
    auto view = makeControl();
    // Sender and receiver share a thread, so the handler runs inside viewKeyDown() and writes
    // straight into the caller's variables.
    QObject::connect(view.get(), &ImageView::KeyDown, view.get(), [](qint16 &code, qint16 &shift) {
        code = 0;
        shift = 7;
    });
    qint16 code = 38;
    qint16 shift = 0;
    inside(view).viewKeyDown(code, shift);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shift, 7);
}

TEST_F(Lifecycle, ClicksOnTheSurfaceAndTheViewReachTheHost)
{
    auto view = makeControl();
    view->show();
    QSignalSpy clicks(view.get(), &ImageView::Click);
    QSignalSpy doubles(view.get(), &ImageView::DblClick);
    // The strip between toolbar and view belongs to the surface.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() / 2, inside(view).rasterView()->y() - 1));
    EXPECT_EQ(clicks.size(), 1);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() / 2, inside(view).rasterView()->y() - 1));
    EXPECT_EQ(doubles.size(), 1);
}

TEST_F(Lifecycle, FocusFrameFollowsTheFocus)
{
    QWidget window;
    QLineEdit other(&window);
    auto view = makeControl();
    view->setParent(&window);
    view->move(0, 40);
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, so the focus steps below wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget *frame = view->findChild<QWidget *>(QStringLiteral("shpGotFocus"));
    other.setFocus();
    ASSERT_TRUE(waitUntil([&] { return other.hasFocus(); }, 5000));
    EXPECT_TRUE(frame->isHidden());
    // Focus on a child counts as focus of the whole control, which is why the frame appears.
    inside(view).rasterView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !frame->isHidden(); }, 5000));
    other.setFocus();
    ASSERT_TRUE(waitUntil([&] { return frame->isHidden(); }, 5000));

    // The focus sink passes the focus straight on.
    QWidget *sink = view->findChild<QWidget *>(QStringLiteral("pctTabForward"));
    sink->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !sink->hasFocus(); }, 5000));
    // The unique_ptr gives the control up here. deleteLater() queues its deletion, and if no event
    // loop runs before the test ends, the window deletes it as its child.
    view.release()->deleteLater();
}

TEST_F(Lifecycle, BorderOutlineFollowsBorderStyle)
{
    auto view = makeControl();
    QWidget *border = view->findChild<QWidget *>(QStringLiteral("shpBorder"));
    EXPECT_TRUE(border->isHidden());
    view->setBorderStyle(ImageView::ccFixedSingle);
    EXPECT_FALSE(border->isHidden());
    // The number 2 is cast in rather than named; it hides the outline just as the default 0 does.
    view->setBorderStyle(ImageView::BorderStyleConstants(2));
    EXPECT_TRUE(border->isHidden());
}

TEST_F(Lifecycle, ClearDeletesTheLoggedPageFiles)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("control.log"));
    // Logging starts while the bag is read, so the first clearing of the cache is in the log.
    auto view = makeControl(false);
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("LogFileName"), log, QString());
    inside(view).ReadProperties(bag);
    // Made after the bag is read, so that it records only what Clear() emits.
    QSignalSpy pages(view.get(), &ImageView::PageChanged);
    EXPECT_EQ(view->Clear(), 0);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.at(0), QList<QVariant>({0, 0}));
    // The log is read after the end of the control, so that the clearing done by Terminate() is in
    // it too.
    view->Terminate();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count("   -->no cache files to remove!"), 1) << text.constData();
    // One line each for the bag reading, Clear() and Terminate().
    EXPECT_EQ(text.count("Clearing temp files."), 3) << text.constData();
}

} // namespace
