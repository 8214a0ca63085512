/*
 * Turns keys, mouse events, button clicks and resizes into calls on the image view, the menu
 * actions and the page routines, and keeps the child widgets in step with the control's state.
 * Children's events arrive in eventFilter and the surface's own in the event handlers; both send
 * keys to viewKeyDown, which looks them up in the key map. UpdateUI derives enabled states and
 * texts from the current document, page and pending requests. Layout is computed in twips and
 * applied in pixels. Flags and held values such as mGrayHold, mPassedOnKey and the pending markers
 * link one event to a later one.
 */
#include "AppInfo.h"
#include "ButtonTable.h"
#include "ControlLayout.h"
#include "ImageList.h"
#include "ImageView_p.h"
#include "KeyMap.h"
#include "PlatformError.h"
#include "RasterView.h"
#include "StepRunner.h"
#include "ToolBarRoutines.h"
#include "UiRules.h"
#include "Windows1252.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

// The command surface: toolbar, menus, status display, debug window, layout, focus and the
// surface's input events.

namespace scrivio
{

namespace
{

    const QString kPrefix = QStringLiteral("ScrivioInet.ImageView.");

    // Gives the full procedure name used in error reports: "UpdateUI" becomes
    // "ScrivioInet.ImageView.UpdateUI".
    QString proc(const char *name)
    {
        return kPrefix + QString::fromLatin1(name);
    }

    // Rounds to the nearest pixel, halves away from zero. A value made by toTwips comes back as
    // the same pixel count.
    int toPixels(int twips)
    {
        return int(std::lround(double(twips) / ControlLayout::kTwipsPerPixel));
    }

    int toTwips(int pixels)
    {
        return pixels * ControlLayout::kTwipsPerPixel;
    }

    // Position and size are rounded separately, so the right edge can differ from a rounded right
    // edge: a left of 1.4 pixels and a width of 1.4 pixels give 1 and 1, ending at 2, although 2.8
    // would round to 3.
    QRect toPixels(const QRect &r)
    {
        return QRect(toPixels(r.left()), toPixels(r.top()), toPixels(r.width()), toPixels(r.height()));
    }

    // Packs the modifiers into bits: 1 for Shift, 2 for Control, 4 for Alt. Ctrl+Alt+Shift gives
    // 7, the value viewKeyDown compares with; other modifiers are dropped.
    qint16 shiftState(Qt::KeyboardModifiers m)
    {
        qint16 s = 0;
        if (m & Qt::ShiftModifier)
            s |= 1;
        if (m & Qt::ControlModifier)
            s |= 2;
        if (m & Qt::AltModifier)
            s |= 4;
        return s;
    }

    // The character code of a typed key in the single-byte code page, as KeyPress carries it; false for
    // keys that type nothing or a character the code page lacks.
    bool keyAscii(const QString &text, qint16 &ascii)
    {
        if (text.isEmpty())
            return false;
        // A key event can carry several characters; the first one alone is used.
        const QChar c = text.at(0);
        const char byte = Windows1252::fromChar(c);
        // A '?' from the conversion stands for a character the code page lacks, unless the typed
        // character was itself a question mark.
        if (byte == '?' && c != QLatin1Char('?'))
            return false;
        // Going through quint8 keeps codes above 127 positive where char is signed: byte 0xE9
        // gives 233, not -23.
        ascii = qint16(quint8(byte));
        return true;
    }

    // Pixels between the last button (or the chevron) and the page text.
    constexpr int kPageTextGap = 6;

    // Finds the action by its object name among the owner's children and does nothing when there
    // is none. Triggering a checkable action also flips its check mark.
    void triggerAction(const QObject *owner, const char *name)
    {
        if (QAction *a = owner->findChild<QAction *>(QString::fromLatin1(name)))
            a->trigger();
    }

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout

void ImageViewPrivate::layoutChildren()
{
    // Every failure is ignored: a child that cannot be moved keeps its old place.
    try {
        // The input is collected in twips, the unit of the stored rectangles; live widget sizes
        // are converted on the way in.
        ControlLayout::Input in;
        in.width = toTwips(q->width());
        in.height = toTwips(q->height());
        in.toolbarTop = mToolbarTwips.top();
        in.toolbarHeight = toTwips(tlbImage->sizeHint().height());
        // isHidden tells whether the window was explicitly hidden. isVisible would also be false
        // while the control itself is not yet on screen, and the debug window would then get no
        // space.
        in.debugVisible = !txtDebug->isHidden();
        in.pageTextWidth = mPageTextTwips.width();
        in.pageTextHeight = mPageTextTwips.height();
        const ControlLayout::Result r = ControlLayout::compute(in);

        // Kept for the next pass, which takes the toolbar's top from it.
        mToolbarTwips = r.toolbar;
        // Width is clamped at 0, because a very small control can leave a negative remainder; the
        // height is the size hint in pixels, with no trip through twips.
        tlbImage->setGeometry(toPixels(r.toolbar.left()),
            toPixels(r.toolbar.top()),
            qMax(0, toPixels(r.toolbar.width())),
            tlbImage->sizeHint().height());
        shpBorder->setGeometry(toPixels(r.border));
        shpGotFocus->setGeometry(toPixels(r.border));
        const QRect view = toPixels(r.view);
        lvrImage->setGeometry(view.left(), view.top(), qMax(0, view.width()), qMax(0, view.height()));
        const QRect debug = toPixels(r.debug);
        txtDebug->setGeometry(debug.left(), debug.top(), qMax(0, debug.width()), qMax(0, debug.height()));
        txtCacheLoad->move(toPixels(r.cacheLoad.x()), toPixels(r.cacheLoad.y()));
        pgbPrintCache->move(toPixels(r.printCache.x()), toPixels(r.printCache.y()));
        txtPage->move(toPixels(r.pageText.x()), toPixels(r.pageText.y()));
        // The buttons end before the page text: the toolbar keeps its place and width, and Qt's
        // overflow chevron takes the buttons that do not fit left of the text.
        const int toolbarRight = tlbImage->geometry().right() + 1;
        // The margin is the part of the toolbar the page text covers, plus the gap. A toolbar
        // ending at 500 with the text starting at 440 reserves 500 - 440 + 6 = 66 pixels; a text
        // that starts 6 or more pixels beyond the toolbar reserves 0.
        const int reserve = qMax(0, toolbarRight - txtPage->geometry().left() + kPageTextGap);
        if (tlbImage->contentsMargins().right() != reserve)
            tlbImage->setContentsMargins(0, 0, reserve, 0);
        // Runs after the view has its new geometry, since the note is centred on it.
        updateLoadingNote();
        txtPage->raise();
        // One pixel is enough here: the widget serves as a stop in the tab order, and eventFilter
        // moves the focus on from it.
        pctTabForward->setGeometry(0, 0, 1, 1);
        // The frames are raised last so that they lie above the view and the page text, whose
        // areas they enclose or touch.
        shpBorder->raise();
        shpGotFocus->raise();
    } catch (...) {
    }
}

void ImageViewPrivate::resizeEvent(QResizeEvent *)
{
    resizeHandling();
}

// Lays the children out at once and shows the view without grayscale until the sizes settle.
// mGrayHold is -1 when nothing is held, otherwise the grayscale value to put back. The debug
// window's toggle comes through here too, because it changes the view's size.
void ImageViewPrivate::resizeHandling()
{
    try {
        layoutChildren();
        // In a burst of resizes the first one saves the setting. Saving again would store the 0
        // set below and lose the user's choice.
        if (mGrayHold == -1) {
            mGrayHold = lvrImage->grayscale();
            lvrImage->setGrayscale(0);
        }
        // Stop and start begin the full interval anew, so the tick comes after the last resize of
        // a burst.
        tmrResizeDelay->stop();
        tmrResizeDelay->start();
        // The hold counts as work until its timer ends it.
        notifyChanges();
    } catch (...) {
    }
}

void ImageViewPrivate::tmrResizeDelay_Timer()
{
    StepRunner run(errs(), prompter(), proc("tmrResizeDelay_Timer"), StepRunner::Box::Continue);
    // A tick with nothing held (the persistence sequences released the hold) leaves the view as it is.
    run([&] {
        if (mGrayHold != -1)
            lvrImage->setGrayscale(mGrayHold);
    });
    // Cleared after the restore, which still reads the held value.
    run([&] { mGrayHold = -1; });
    run([&] { tmrResizeDelay->stop(); });
    // The hold counted as work: its end may be the control's idle.
    notifyChanges();
}

// Reports the setting in force for the user, not what the view shows at the moment: during a
// resize the view itself says 0 while the hold has the real value.
bool ImageViewPrivate::IsGrayscale() const
{
    if (mGrayHold == -1)
        return lvrImage->grayscale() != 0;
    return mGrayHold != 0;
}

void ImageViewPrivate::SetGrayscale(bool on)
{
    // setChecked moves the check mark without triggering the action, so its command does not run a
    // second time.
    if (QAction *item = mnuPopupImage->findChild<QAction *>(QStringLiteral("mnuPopupGrayscale")))
        item->setChecked(on);
    lvrImage->setGrayscale(on ? 1 : 0);
    // The hold takes the new value as the view reports it, so a tick still pending from a resize
    // restores this setting and not the earlier one. It stays set until the next tick, and
    // IsGrayscale reads it meanwhile.
    mGrayHold = lvrImage->grayscale();
}

// The border is a child frame laid over the content, so a change of style shows or hides it and
// needs no new layout.
void ImageViewPrivate::applyBorder()
{
    shpBorder->setVisible(mBorderStyle == ImageView::ccFixedSingle);
}

void ImageViewPrivate::updateFocusFrame()
{
    if (mTerminated)
        return;
    QWidget *focus = QApplication::focusWidget();
    // The surface is tested by itself because isAncestorOf is false for a widget and itself.
    const bool has = focus && (focus == q || q->isAncestorOf(focus));
    // A move of the focus from one child to another changes nothing here; the frame changes when
    // the focus enters or leaves the control as a whole.
    if (has == mHasFocus)
        return;
    // Recorded before the frame is touched, so a failure to show it is reported once per change
    // and not again at the next focus move.
    mHasFocus = has;
    try {
        shpGotFocus->setVisible(has);
    } catch (const PlatformError &e) {
        errs().Push(e, proc(has ? "UserControl_EnterFocus" : "UserControl_ExitFocus"), true);
    }
}

// ---------------------------------------------------------------------------------------------
// Surface input

void ImageViewPrivate::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes Qt deliver the matching release to this widget, and the release is
    // what raises Click.
    event->accept();
}

void ImageViewPrivate::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the surface gives no Click, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && q->rect().contains(event->position().toPoint()))
        Q_EMIT q->Click();
}

void ImageViewPrivate::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends press, release, double-click, release. A left double-click on the surface therefore
    // raises Click, DblClick and Click again.
    if (event->button() == Qt::LeftButton)
        Q_EMIT q->DblClick();
}

void ImageViewPrivate::keyPressEvent(QKeyEvent *event)
{
    surfaceKey(event, true);
}

void ImageViewPrivate::keyReleaseEvent(QKeyEvent *event)
{
    // A held key produces repeated releases; dropping them leaves one KeyUp for the real release.
    if (event->isAutoRepeat())
        return;
    qint16 code = qint16(RasterView::virtualKey(event->key()));
    qint16 shift = shiftState(event->modifiers());
    Q_EMIT q->KeyUp(code, shift);
}

// Asks whether a key has a command, without running it. The answer is no in design mode, so no
// shortcut is then taken from the host.
bool ImageViewPrivate::mapsKey(const QKeyEvent *event) const
{
    KeyMap::Command command {};
    return !designMode()
        && mKeyMap->lookup({qint16(RasterView::virtualKey(event->key())), shiftState(event->modifiers())}, command);
}

// Common path for keys from the surface and from the view. It runs the mapped command, raises
// KeyDown and KeyPress, and leaves the event accepted only when the map holds the key. The
// fromSurface flag affects nothing but the debug log.
void ImageViewPrivate::surfaceKey(QKeyEvent *event, bool fromSurface)
{
    // The address of an earlier event must not linger: a later event could be created at the same
    // place and be mistaken for it.
    mPassedOnKey = nullptr;
    qint16 code = qint16(RasterView::virtualKey(event->key()));
    qint16 shift = shiftState(event->modifiers());
    bool mapped = false;
    // In design mode neither a command nor KeyDown happens, and the event ends up unaccepted;
    // KeyPress is still raised for typed characters.
    if (!designMode()) {
        if (fromSurface)
            DebugWrite(QStringLiteral("UserControl_KeyDown %1 %2").arg(code).arg(shift));
        mapped = viewKeyDown(code, shift);
    }
    // KeyDown comes first, then the typed character.
    qint16 ascii = 0;
    // Built from the event's own text, so changes made to code or shift during KeyDown do not
    // alter the character. Keys with a command raise KeyPress too when they type something.
    if (keyAscii(event->text(), ascii))
        Q_EMIT q->KeyPress(ascii);
    // A key the map does not hold goes on to the host's widgets.
    event->setAccepted(mapped);
}

// The control's own handling of an event before QWidget's: true when it is handled, with the
// result event() returns.
bool ImageViewPrivate::controlEvent(QEvent *event, bool &result)
{
    if (event->type() == QEvent::ShortcutOverride && mapsKey(static_cast<QKeyEvent *>(event))) {
        // The control's own keys win over the host's shortcuts while the control has the focus.
        event->accept();
        result = true;
        return true;
    }
    // New image lists have to be handed to the buttons again, which the style call does. Palette
    // events can arrive before the toolbar exists or after termination, hence the tests. The event
    // still goes on to QWidget.
    if (event->type() == QEvent::PaletteChange && !mTerminated && mToolBarRoutines && makeImageLists())
        tlbImage_SetStyle();
    // Qt offers a key the view left unaccepted to the parent as the same event object, so its
    // address identifies it. Handling it here again would raise KeyDown and KeyPress twice.
    if (event->type() == QEvent::KeyPress && event == mPassedOnKey) {
        mPassedOnKey = nullptr;
        event->ignore();
        result = false;
        return true;
    }
    return false;
}

// Runs the command mapped to the key, if there is one, then raises KeyDown, and returns whether
// the key was mapped. Keys typed in the debug window come here directly and so raise no KeyPress.
bool ImageViewPrivate::viewKeyDown(qint16 &keyCode, qint16 &shift)
{
    if (designMode())
        return false;
    KeyMap::Command command {};
    // Looked up before KeyDown is raised, so the command depends on the key as pressed.
    const bool mapped = mKeyMap->lookup({keyCode, shift}, command);
    StepRunner run(errs(), prompter(), proc("lvrImage_KeyDown"), StepRunner::Box::RetryCancel);
    // Adds the key to the log entry, so that a failed command can be traced to its chord.
    run.setOnError([&](const PlatformError &) {
        if (errs().Log())
            errs().LogEvent(QStringLiteral("     KeyCode=%1 Shift=%2").arg(keyCode).arg(shift), 1);
    });
    const auto trigger = [this](const char *name) {
        if (QAction *a = q->findChild<QAction *>(QString::fromLatin1(name)))
            a->trigger();
    };
    run([&] {
        if (!mapped)
            return;
        using C = KeyMap::Command;
        switch (command) {
        case C::DebugMode:
            mDebugMode = !mDebugMode;
            if (LeadImageHelp)
                LeadImageHelp->setDebugPrinter(mDebugMode);
            // The hint names the chord for the log with the same modifiers the user has just
            // pressed: 7 is Ctrl, Alt and Shift together.
            prompter()->ask(QStringLiteral("Debugging turned ")
                    + (mDebugMode ? QStringLiteral("on.") : QStringLiteral("off.")) + QStringLiteral("\n")
                    + (shift == 7 ? QStringLiteral("Ctl+Alt+Shft+T to view log.")
                                  : QStringLiteral("Shift+T to view log.")),
                Prompter::Buttons::OK,
                Prompter::Icon::Information,
                AppInfo::title());
            break;
        case C::DebugWindow:
            mnuDebug_Click();
            break;
        case C::DebugClear:
            // The stored text goes as well as the shown one. DebugWrite shows the stored text in
            // full, so the old lines would otherwise return with the next entry.
            mDebugText.clear();
            txtDebug->clear();
            break;
        case C::Grayscale:
            trigger("mnuPopupGrayscale");
            break;
        case C::FitHeight:
            trigger("mnuPopupFitHeight");
            break;
        case C::Print:
            trigger("mnuPopupPrint");
            break;
        case C::FitWidth:
            trigger("mnuPopupFitWidth");
            break;
        case C::ScrollTop:
            lvrImage->setVerticalScrollPosition(0);
            break;
        case C::ScrollLeftEnd:
            lvrImage->setHorizontalScrollPosition(0);
            break;
        case C::ScrollBottom:
            lvrImage->setVerticalScrollPosition(toTwips(lvrImage->height()));
            break;
        case C::ScrollRightEnd:
            lvrImage->setHorizontalScrollPosition(lvrImage->clientWidth());
            break;
        case C::ScrollUp:
            // The scroll keys move by 30 from the position the view reports at that moment, so
            // repeated presses add up: two steps down from 100 ask for 130 and then 160.
            lvrImage->setVerticalScrollPosition(lvrImage->verticalScrollInfo().position - 30);
            break;
        case C::ScrollDown:
            lvrImage->setVerticalScrollPosition(lvrImage->verticalScrollInfo().position + 30);
            break;
        case C::ScrollLeft:
            lvrImage->setHorizontalScrollPosition(lvrImage->horizontalScrollInfo().position - 30);
            break;
        case C::ScrollRight:
            lvrImage->setHorizontalScrollPosition(lvrImage->horizontalScrollInfo().position + 30);
            break;
        case C::PagePrev:
            // Paging by key takes the toolbar's route, so it is refused whenever the button is
            // missing, hidden or disabled.
            tlbImage_ButtonClick(QStringLiteral("PAGEPREV"));
            break;
        case C::PageNext:
            tlbImage_ButtonClick(QStringLiteral("PAGENEXT"));
            break;
        case C::PageFirst: {
            // First and last page call LoadPage directly and do not depend on the state of a
            // toolbar button.
            qint16 page = 1;
            bool delayed = false;
            LoadPage(page, delayed, false);
            break;
        }
        case C::PageLast: {
            qint16 page = mPageCount;
            bool delayed = false;
            LoadPage(page, delayed, false);
            break;
        }
        case C::ZoomIn:
            trigger("mnuPopupZoomIn");
            break;
        case C::ZoomOut:
            trigger("mnuPopupZoomOut");
            break;
        case C::ActualSize:
            trigger("mnuPopupActualSize");
            break;
        case C::ContextMenu:
            // A key has no mouse position, so the menu opens at the middle of the view.
            showImageMenu(lvrImage->viewport()->rect().center());
            break;
        }
    });
    // Raised after the command, and for unmapped keys too, so the host hears of keys the control
    // has no use for.
    Q_EMIT q->KeyDown(keyCode, shift);
    return mapped;
}

bool ImageViewPrivate::eventFilter(QObject *watched, QEvent *event)
{
    // A changed set of toolbar actions makes the index by key stale; UpdateUI builds it again at
    // its next run.
    if (watched == tlbImage && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved))
        mButtonsByKey.reset();
    if (windowEvent(watched, event))
        return true;
    if (event->type() == QEvent::ToolTip && watched->parent() == tlbImage) {
        // The button's tooltip with the keys that run the same command.
        auto *button = qobject_cast<QToolButton *>(watched);
        // A tool button without a default action has no key to look up and falls through to Qt's
        // own tooltip handling.
        if (button && button->defaultAction()) {
            const QString tip = buttonToolTip(ToolBarRoutines::buttonKey(button->defaultAction()));
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, button);
            return true;
        }
    }
    if (watched == tlbImage && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Uses bits as the modifiers do: 1 left, 2 right, 4 middle. Other buttons are passed on as
        // 0.
        qint16 button = 0;
        if (me->button() == Qt::LeftButton)
            button = 1;
        else if (me->button() == Qt::RightButton)
            button = 2;
        else if (me->button() == Qt::MiddleButton)
            button = 4;
        const QPointF pos = me->position();
        tlbImage_MouseDown(
            button, shiftState(me->modifiers()), float(toTwips(int(pos.x()))), float(toTwips(int(pos.y()))));
        // The right press has opened the style menu and ends here; other presses go on to the
        // toolbar.
        if (button == 2)
            return true;
    } else if (watched == txtPage && event->type() == QEvent::FocusIn) {
        // The page text never keeps the focus.
        QTimer::singleShot(0, lvrImage, [this] { lvrImage->setFocus(Qt::OtherFocusReason); });
    } else if (watched == pctTabForward && event->type() == QEvent::FocusIn) {
        // The focus moves on in the direction it came: Shift+Tab from the host's next widget goes
        // on into the control (to the page) instead of straight back out.
        const bool back = static_cast<QFocusEvent *>(event)->reason() == Qt::BacktabFocusReason;
        // Posted, not sent, so that the current focus change is finished before the key moves the
        // focus again. QWidget's ordinary Tab handling does the move.
        QCoreApplication::postEvent(pctTabForward,
            back ? new QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier)
                 : new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    } else if (watched == txtDebug->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The double-click is caught on the viewport because a scrolling text widget receives its
        // mouse events there.
        txtDebug->hide();
        return true;
    } else if (watched == txtDebug && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        qint16 code = qint16(RasterView::virtualKey(ke->key()));
        qint16 shift = shiftState(ke->modifiers());
        // Commands work while the debug window has the focus, and the text box itself receives
        // none of these key presses.
        viewKeyDown(code, shift);
        return true;
    } else if (watched == lvrImage && event->type() == QEvent::ShortcutOverride) {
        // The view usually holds the focus, so Qt asks it, not the surface, whether a key
        // overrides a shortcut. Once accepted, the key comes back as an ordinary key press.
        if (mapsKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    } else if (watched == lvrImage && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Tab and Shift+Tab move the focus, as in every widget.
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)
            && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        surfaceKey(ke, false);
        // Unheld keys travel on through the surface to the host; the surface lets them pass.
        if (!ke->isAccepted())
            mPassedOnKey = ke;
        // True keeps the view from acting on the key itself. An unaccepted key still travels to
        // the parent widget, as Qt judges that by the accepted flag.
        return true;
    } else if (watched == lvrImage->viewport() && event->type() == QEvent::Wheel) {
        auto *we = static_cast<QWheelEvent *>(event);
        // Without Ctrl the wheel event falls through, and the view scrolls as usual.
        if (we->modifiers() & Qt::ControlModifier) {
            // Ctrl+wheel zooms, one step per notch (120 eighths of a degree), also from fine-grained wheels.
            mWheelZoomRest += we->angleDelta().y();
            // The remainder carries over between events. Three turns of 50 reach 150: one zoom in,
            // with 30 left for the next turn. In the other direction -150 gives one zoom out and
            // leaves -30.
            for (; mWheelZoomRest >= 120; mWheelZoomRest -= 120)
                triggerAction(q, "mnuPopupZoomIn");
            for (; mWheelZoomRest <= -120; mWheelZoomRest += 120)
                triggerAction(q, "mnuPopupZoomOut");
            we->accept();
            return true;
        }
    } else if (watched == lvrImage && event->type() == QEvent::KeyRelease) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (!ke->isAutoRepeat()) {
            qint16 code = qint16(RasterView::virtualKey(ke->key()));
            qint16 shift = shiftState(ke->modifiers());
            Q_EMIT q->KeyUp(code, shift);
        }
        // Raised here once; the release does not travel on to the control's own handler.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Toolbar

void ImageViewPrivate::tlbImage_Init()
{
    // An OK box ends a StepRunner; this procedure resumes, so each step gets its own runner.
    const auto step = [&](const std::function<void()> &body) {
        StepRunner one(errs(), prompter(), proc("tlbImage_Init"), StepRunner::Box::OK);
        one.setMessage([this](const PlatformError &) { return errs().LongErrStr() + QStringLiteral("\nResuming..."); });
        one(body);
    };
    // Starts from an empty toolbar, so a second run does not add the buttons twice.
    step([&] { ToolBarRoutines::clear(tlbImage); });
    step([&] {
        // Flat and not customisable by the user.
        tlbImage->setMovable(false);
        tlbImage->setFloatable(false);
        // A pressed Pan or Zoom button shows a frame in the highlight colour in every style.
        tlbImage->setStyleSheet(QStringLiteral("QToolButton:checked { border: 2px solid palette(highlight); "
                                               "border-radius: 3px; background: palette(midlight); }"));
    });
    step([&] {
        // The table's order is the order of the buttons. Rows whose feature is unavailable are
        // skipped altogether, and UpdateUI later treats a command tied to an absent button as
        // disabled.
        for (const ButtonRow &row : kButtonTable) {
            if (row.condition == ButtonRow::Thumbs && !mThumbsAvailable)
                continue;
            if (row.condition == ButtonRow::Bookmark && !mBookmarkAvailable)
                continue;
            QAction *button = nullptr;
            const QString key = QString::fromLatin1(row.key);
            // A key without an entry in mCommands passes a null action here.
            mToolBarRoutines->AddToolButton(tlbImage,
                key,
                QString::fromLatin1(row.tooltip),
                QString::fromLatin1(row.caption),
                row.style,
                button,
                mCommands.value(key));
        }
    });
    step([&] {
        // Every button takes the focus from the keyboard and is named by its tooltip, which tells
        // the two Rotate buttons apart.
        // Tab goes along the buttons, then to the page, then on out of the control.
        QWidget *previous = nullptr;
        for (QAction *action : tlbImage ? tlbImage->actions() : QList<QAction *>()) {
            QWidget *button = tlbImage->widgetForAction(action);
            if (action->isSeparator() || !button)
                continue;
            // Tab reaches the button but a click does not focus it, so clicking leaves the
            // keyboard with the image.
            button->setFocusPolicy(Qt::TabFocus);
            button->setAccessibleName(action->toolTip());
            // The filter is what lets eventFilter replace the button's tooltip with one that lists
            // the keys.
            button->installEventFilter(this);
            // Each button is linked to the one before it. With buttons A and B the chain is A, B,
            // view, tab-forward widget.
            if (previous)
                QWidget::setTabOrder(previous, button);
            previous = button;
        }
        if (previous) {
            QWidget::setTabOrder(previous, lvrImage);
            QWidget::setTabOrder(lvrImage, pctTabForward);
        }
    });
    // Comes last because it styles the buttons just added and then lays out the children around
    // the toolbar's new height.
    step([&] { tlbImage_SetStyle(); });
}

// Returns the button's tooltip followed by its key chords, such as "tip (first, second)". A key
// with no button gives an empty string.
QString ImageViewPrivate::buttonToolTip(const QString &key) const
{
    QAction *action = ToolBarRoutines::button(tlbImage, key);
    if (!action)
        return {};
    static const struct {
        const char *key;
        KeyMap::Command command;
    } keyed[] = {
        {"PRINT", KeyMap::Command::Print},
        {"PAGEPREV", KeyMap::Command::PagePrev},
        {"PAGENEXT", KeyMap::Command::PageNext},
        {"FITHEIGHT", KeyMap::Command::FitHeight},
        {"FITWIDTH", KeyMap::Command::FitWidth},
    };
    QStringList chords;
    for (const auto &k : keyed) {
        if (key == QLatin1String(k.key)) {
            for (const KeyMap::Chord &c : mKeyMap->chords(k.command))
                chords.append(KeyMap::chordText(c));
        }
    }
    // Buttons outside the table above, or whose command has no chord, keep the plain tooltip
    // without empty brackets.
    if (chords.isEmpty())
        return action->toolTip();
    return action->toolTip() + QStringLiteral(" (") + chords.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void ImageViewPrivate::tlbImage_SetStyle()
{
    StepRunner run(errs(), prompter(), proc("tlbImage_SetStyle"), StepRunner::Box::Continue);
    // Large images without captions stand as the defaults until the menu's check marks have been
    // read.
    bool large = true;
    bool captions = false;
    run([&] {
        large = !mnuPopup1SmallButtons->isChecked();
        captions = mnuPopup1ButtonCaptions->isChecked();
    });
    run([&] { mToolBarRoutines->SetToolBarStyle(tlbImage, imlSmall.get(), imlLarge.get(), large, captions); });
    // Let the toolbar take its new height: only its pending layout work runs here, not user input.
    run([&] { QCoreApplication::sendPostedEvents(tlbImage, QEvent::LayoutRequest); });
    // Must follow the toolbar's own layout work, since layoutChildren reads the toolbar's size
    // hint.
    run([&] { layoutChildren(); });
}

// Opens the button-style menu where a right press fell; other buttons do nothing. The position
// arrives in twips and is turned back into the same pixels.
void ImageViewPrivate::tlbImage_MouseDown(qint16 button, qint16 shift, float x, float y)
{
    StepRunner run(errs(), prompter(), proc("tlbImage_MouseDown"), StepRunner::Box::OK);
    run.setOnError([&](const PlatformError &) {
        errs().AddData(QStringLiteral("Button=%1 Shift=%2 x=%3 y=%4").arg(button).arg(shift).arg(x).arg(y));
    });
    run([&] {
        if (designMode())
            return;
        // x and y are toolbar twips.
        if (button == 2)
            mnuPopup1->popup(tlbImage->mapToGlobal(QPoint(toPixels(int(x)), toPixels(int(y)))));
    });
}

// Dispatches a button key to its command, for clicks and for the paging keys alike.
void ImageViewPrivate::tlbImage_ButtonClick(const QString &key)
{
    StepRunner run(errs(), prompter(), proc("tlbImage_ButtonClick"), StepRunner::Box::RetryCancel);
    bool known = false;
    // Separators do not count as buttons, so their keys are not known here.
    for (const ButtonRow &row : kButtonTable) {
        if (key == QLatin1String(row.key) && row.style != ToolBarRoutines::kStyleSeparator)
            known = true;
    }
    // A known button that is absent, hidden or disabled ends the call silently. An unknown key
    // skips this test and so reaches the warning at the end.
    if (known) {
        QAction *button = ToolBarRoutines::button(tlbImage, key);
        if (!button || !button->isVisible() || !button->isEnabled() || !tlbImage->isEnabled())
            return;
    }
    run([&] {
        if (key == QLatin1String("PAGEPREV")) {
            imgPagePrev();
        } else if (key == QLatin1String("PAGENEXT")) {
            imgPageNext();
        } else if (key == QLatin1String("PAGEGOTO")) {
            imgPageGoto();
        } else if (key == QLatin1String("PRINT")) {
            imgPrintPages();
        } else if (key == QLatin1String("QUICKPRINT")) {
            imgPrintCurrentOnly();
        } else if (key == QLatin1String("ROTR")) {
            // Rotating and fitting need an image on display; without one the click has no effect.
            if (imgDisplayed())
                imgRotateRight();
        } else if (key == QLatin1String("ROTL")) {
            if (imgDisplayed())
                imgRotateLeft();
        } else if (key == QLatin1String("FITHEIGHT")) {
            if (imgDisplayed())
                imgFitHeight();
        } else if (key == QLatin1String("FITWIDTH")) {
            if (imgDisplayed())
                imgFitWidth();
        } else if (key == QLatin1String("SELECTION")) {
            imgSelection();
        } else if (key == QLatin1String("PAN")) {
            imgPan();
        } else if (key == QLatin1String("CANCEL")) {
            CancelDownloads();
        } else if (key == QLatin1String("THUMBS")) {
            ShowThumbNails();
        } else if (key == QLatin1String("STAR")) {
            requestBookmark();
        } else {
            prompter()->ask(
                QStringLiteral("WARNING: No message handler for the \"") + key + QStringLiteral("\" button!"),
                Prompter::Buttons::OK,
                Prompter::Icon::Exclamation,
                AppInfo::title());
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Button-style menu and debug window

void ImageViewPrivate::mnuPopup1LargeButtons_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopup1LargeButtons_Click"), StepRunner::Box::RetryCancel);
    // The two check marks are kept opposite by hand, and the style is applied after both are set
    // because it reads them. A step that returns false ends the chain.
    run([&] { mnuPopup1LargeButtons->setChecked(true); }) && run([&] { mnuPopup1SmallButtons->setChecked(false); })
        && run([&] { tlbImage_SetStyle(); });
}

void ImageViewPrivate::mnuPopup1SmallButtons_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopup1SmallButtons_Click"), StepRunner::Box::RetryCancel);
    // The mirror of the large-button handler: both marks are set first, then the style that
    // depends on them.
    run([&] { mnuPopup1SmallButtons->setChecked(true); }) && run([&] { mnuPopup1LargeButtons->setChecked(false); })
        && run([&] { tlbImage_SetStyle(); });
}

void ImageViewPrivate::mnuPopup1ButtonCaptions_Click()
{
    // The menu has already inverted the check mark of this checkable item when it was triggered.
    StepRunner run(errs(), prompter(), proc("mnuPopup1ButtonCaptions_Click"), StepRunner::Box::RetryCancel);
    // Reads the check mark as it now stands; toggling it here would undo the user's choice.
    run([&] { tlbImage_SetStyle(); });
}

void ImageViewPrivate::mnuDebug_Click()
{
    try {
        // Toggles the window: hidden becomes shown and the reverse.
        txtDebug->setVisible(txtDebug->isHidden());
        if (!txtDebug->isHidden()) {
            txtDebug->raise();
            txtDebug->repaint();
        }
    } catch (...) {
    }
    // Stands outside the try block, so the space is shared out again even after a failed toggle.
    resizeHandling();
}

void ImageViewPrivate::DebugWrite(const QString &text)
{
    if (!mDebugMode)
        return;
    // The newest entry goes on top, where it is visible without scrolling. Text collected earlier
    // stays until DebugClear.
    mDebugText = text + QStringLiteral("\r\n") + mDebugText;
    txtDebug->setPlainText(mDebugText);
}

// ---------------------------------------------------------------------------------------------
// Enabling, status display, pointer

void ImageViewPrivate::UpdateUI()
{
    const QString procedure = proc("UpdateUI");
    StepRunner run(errs(), prompter(), procedure, StepRunner::Box::Continue);
    run([&] { setViewPointer(mPendingRequests.isEmpty() ? kPointerDefault : kPointerHourglass); });
    // One snapshot serves the buttons, the menu items and the page text below, so they are judged
    // by the same values.
    UiRules::State state;
    state.docID = mDocID;
    state.page = mPage;
    state.pageCount = mPageCount;
    state.initialContact = mInitialContact;
    state.pendingRequests = mPendingRequests.size();
    // The toolbar's buttons by key, read again only when the toolbar's actions have changed: UpdateUI
    // runs for every page put and every answer.
    if (!mButtonsByKey) {
        QHash<QString, QAction *> index;
        for (QAction *action : tlbImage ? tlbImage->actions() : QList<QAction *>()) {
            const QString key = ToolBarRoutines::buttonKey(action);
            // Actions without a key, such as plain separators, are left out, and the first of two
            // actions with the same key wins.
            if (!key.isEmpty() && !index.contains(key))
                index.insert(key, action);
        }
        mButtonsByKey = std::move(index);
    }
    const QHash<QString, QAction *> &buttons = *mButtonsByKey;
    for (const QString &key : UiRules::keys()) {
        // A runner per button keeps one button's failure apart from the others and lets the report
        // name the key.
        StepRunner one(errs(), prompter(), procedure, StepRunner::Box::Continue);
        one.setOnError([&](const PlatformError &) { errs().AddData(QStringLiteral("Button: ") + key); });
        one([&] {
            if (QAction *button = buttons.value(key))
                button->setEnabled(UiRules::enabled(key, state));
        });
    }
    run([&] {
        // The image menu's own items follow the buttons they stand beside.
        const bool fit
            = UiRules::enabled(QStringLiteral("FITHEIGHT"), state) && buttons.contains(QStringLiteral("FITHEIGHT"));
        // These have no rule of their own: they are enabled when the FITHEIGHT rule holds and that
        // button is on the toolbar.
        for (const char *command : {"FITBEST", "ZOOMIN", "ZOOMOUT", "ACTUALSIZE"}) {
            if (QAction *item = mCommands.value(QString::fromLatin1(command)))
                item->setEnabled(fit);
        }
        // The commands the toolbar does not show follow the buttons they stand beside.
        const auto follow = [&](const char *command, const char *button) {
            if (QAction *a = mCommands.value(QString::fromLatin1(command)))
                a->setEnabled(UiRules::enabled(QString::fromLatin1(button), state)
                    && buttons.contains(QString::fromLatin1(button)));
        };
        // First page goes with the previous-page button and last page with the next-page button,
        // so each pair is enabled and disabled together.
        follow("PAGEFIRST", "PAGEPREV");
        follow("PAGELAST", "PAGENEXT");
        if (QAction *a = mCommands.value(QStringLiteral("INFO")))
            a->setEnabled(imgDisplayed());
    });
    run([&] {
        const QString pageText = UiRules::pageText(state);
        txtPage->setEnabled(UiRules::ready(state));
        // The text box is read-only: an unchanged text is left alone rather than laid out again.
        if (txtPage->text() != pageText)
            txtPage->setText(pageText);
        // The view gets the page text as its accessible description, so a screen reader can tell
        // the position although the focus is on the image.
        lvrImage->setAccessibleDescription(pageText);
    });
    run([&] { updateLoadingNote(); });
    notifyChanges();
}

// Shows a note while the current page is not in the cache and is either waiting for the fetch
// delay or being requested. It is called after layout as well as after state changes, so it must
// cope with being shown already.
void ImageViewPrivate::updateLoadingNote()
{
    const bool loading
        = mDocID > 0 && mPage > 0 && !IsPageCached(mPage) && (tmrDelay->isActive() || !mPendingRequests.isEmpty());
    if (!loading) {
        lblLoading->hide();
        return;
    }
    const QString text = QStringLiteral("Loading page %1...").arg(mPage);
    // A hidden note gets its text, size and place before it is shown, so it does not appear at its
    // old position first.
    if (lblLoading->isHidden()) {
        lblLoading->setText(text);
        placeLoadingNote(true);
        lblLoading->show();
        lblLoading->raise();
        return;
    }
    if (lblLoading->text() != text) {
        lblLoading->setText(text);
        // Measuring is put off to the next turn of the event loop and done once. Pages 5, 6 and 7
        // passing in one turn change the text three times but cause a single measurement.
        if (!mLoadingNotePlacePending) {
            mLoadingNotePlacePending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    mLoadingNotePlacePending = false;
                    // The page may have arrived before this call ran, in which case the note is
                    // hidden and needs no placing.
                    if (!lblLoading->isHidden())
                        placeLoadingNote(true);
                },
                Qt::QueuedConnection);
        }
    }
    // Until the queued measurement runs, the note is placed by its present size, which still
    // follows a moved view.
    placeLoadingNote(false);
    lblLoading->raise();
}

void ImageViewPrivate::placeLoadingNote(bool measure)
{
    if (measure)
        lblLoading->adjustSize();
    const QRect view = lvrImage->geometry();
    // Centred near the view's top: in a view 600 pixels wide a note of 200 starts 200 from the
    // left edge. A note wider than the view starts at that edge.
    lblLoading->move(view.left() + qMax(0, (view.width() - lblLoading->width()) / 2), view.top() + 8);
}

// Shows a text and a progress bar, or hides both when show is false. The result is the runner's,
// which carries the outcome of the status step to the caller.
qint32 ImageViewPrivate::ShowStatus(const QString &text, qint16 value, qint16 maximum, bool show)
{
    StepRunner run(errs(), prompter(), proc("ShowStatus"), StepRunner::Box::Status);
    run([&] {
        if (!show) {
            pgbPrintCache->hide();
            txtCacheLoad->hide();
            return;
        }
        if (txtCacheLoad->text() != text) {
            txtCacheLoad->setText(text);
            // Puts the start of the text in view when it is longer than the box.
            txtCacheLoad->setCursorPosition(0);
            const int needed = txtCacheLoad->fontMetrics().horizontalAdvance(text) + 16;
            // The box grows to fit and does not shrink: at 120 pixels wide, a text of 150 needs
            // 166 and widens it, while a later short text leaves it at 166.
            txtCacheLoad->resize(qMax(txtCacheLoad->width(), needed), txtCacheLoad->height());
            txtCacheLoad->show();
            txtCacheLoad->raise();
            // Painted immediately, so the text appears even if the caller goes on working without
            // returning to the event loop.
            txtCacheLoad->repaint();
        }
        txtCacheLoad->show();
        txtCacheLoad->raise();
        pgbPrintCache->setMinimum(0);
        // The maximum is set before the value because QProgressBar ignores a value outside its
        // range. A value of 12 with a maximum of 10 raises the maximum to 12 and shows a full bar;
        // 0 of 0 gives Qt's busy indicator.
        pgbPrintCache->setMaximum(value > maximum ? value : maximum);
        pgbPrintCache->setValue(value);
        pgbPrintCache->show();
        pgbPrintCache->raise();
    });
    return run.result();
}

void ImageViewPrivate::setViewPointer(int pointer)
{
    mViewPointer = pointer;
    if (pointer == kPointerHourglass) {
        // cursor() can report a shape inherited from a parent, so the attribute is tested as well
        // to be sure the cursor is the control's own. A cursor already busy is not set again.
        if (!q->testAttribute(Qt::WA_SetCursor) || q->cursor().shape() != Qt::BusyCursor)
            q->setCursor(Qt::BusyCursor);
    } else
        q->unsetCursor();
    lvrImage->setMousePointer(pointer);
    // The pointer follows the downloads and the fetch delay: the host hears busy and idle with it.
    notifyChanges();
}

void ImageViewPrivate::txtPage_Change()
{
    // The text shows at once; its box is sized on the next turn of the event loop, once for a burst
    // of page changes (measuring the text costs more than setting it).
    if (mPageTextSizePending)
        return;
    // Set before the call is queued, so further changes in this turn find a sizing already on its
    // way.
    mPageTextSizePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the sizing, so a text change that happens during it can queue
            // another.
            mPageTextSizePending = false;
            fitPageText();
        },
        Qt::QueuedConnection);
}

void ImageViewPrivate::fitPageText()
{
    try {
        const QFontMetrics fm(txtPage->font());
        // Leaves 12 pixels beside the text and 6 above and below together for the box's own edges.
        const QSize needed(fm.horizontalAdvance(txtPage->text()) + 12, fm.height() + 6);
        // Only a change of the text's size moves anything; a new page number of the same width
        // repaints the text box alone.
        const QSize twips(toTwips(needed.width()), toTwips(needed.height()));
        // Both sizes are compared, since the widget is drawn with one and the layout is computed
        // from the other.
        if (txtPage->size() == needed && twips == mPageTextTwips)
            return;
        txtPage->resize(needed);
        // Stored before the layout, which reads it to place the text and to reserve room on the
        // toolbar.
        mPageTextTwips = twips;
        layoutChildren();
    } catch (...) {
    }
}

} // namespace scrivio
