/*
 * Carries out the view commands and mouse gestures by passing them to the imaging object that
 * viewCommands() hands out. A non-zero status from that object becomes a PlatformError in
 * checkImaging, which climbs to the StepRunner of the handler that started the step. The plain img
 * commands open no runner, so their errors go on to the caller. The toolbar buttons hold most of
 * the state the popup menu shows, and it is copied over each time the menu is about to open.
 */
#include "AppInfo.h"
#include "DialogRunner.h"
#include "ImageList.h"
#include "ImageView_p.h"
#include "PlatformError.h"
#include "RasterView.h"
#include "StepRunner.h"
#include "ToolBarRoutines.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "dlgAbout.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

// The view commands behind the toolbar, the view's mouse handlers and the image popup menu.

namespace scrivio
{

namespace
{

    QString proc(const char *name)
    {
        // Gives the full source name for a handler: "lvrImage_MouseUp" becomes
        // "ScrivioInet.ImageView.lvrImage_MouseUp".
        return QStringLiteral("ScrivioInet.ImageView.") + QString::fromLatin1(name);
    }

} // namespace

cLeadImageFunctions &ImageViewPrivate::viewCommands() const
{
    // A missing imaging object turns into error 91 here, so callers can use the returned reference
    // without a null test.
    if (!LeadImageHelp)
        throw PlatformError(91, QStringLiteral("Object variable or With block variable not set"));
    return *LeadImageHelp;
}

// The imaging object records its failures in the control's error object; a failed command is
// raised again here so that the handler that ran it shows its box.
void ImageViewPrivate::checkImaging(qint32 status) const
{
    // The status only signals failure; number and text come from the error object, so check it
    // before another call can record something else there.
    if (status != 0)
        throw errs().toError();
}

// Like the five commands after it, this lets a PlatformError out and must be called where one is
// caught.
void ImageViewPrivate::imgRotateRight()
{
    checkImaging(viewCommands().imgRotateRight());
}

void ImageViewPrivate::imgRotateLeft()
{
    checkImaging(viewCommands().imgRotateLeft());
}

void ImageViewPrivate::imgFitHeight()
{
    checkImaging(viewCommands().imgFitHeight());
}

void ImageViewPrivate::imgFitWidth()
{
    checkImaging(viewCommands().imgFitWidth());
}

void ImageViewPrivate::imgSelection()
{
    checkImaging(viewCommands().imgSelection(ToolBarRoutines::button(tlbImage, QStringLiteral("SELECTION"))));
}

void ImageViewPrivate::imgPan()
{
    checkImaging(viewCommands().imgPan(ToolBarRoutines::button(tlbImage, QStringLiteral("PAN"))));
}

void ImageViewPrivate::lvrImage_MouseDown(qint16 button, qint16 shift, float x, float y)
{
    if (designMode())
        return;
    StepRunner run(errs(), prompter(), proc("lvrImage_MouseDown"), StepRunner::Box::RetryCancel);
    // The lambda refers to the arguments by reference, which holds because the runner does not
    // outlive this call.
    run.setOnError([&](const PlatformError &) {
        if (errs().Log())
            errs().LogEvent(
                QStringLiteral("     Button=%1 Shift=%2 x=%3 y=%4").arg(button).arg(shift).arg(x).arg(y), 1);
    });
    if (button == RasterView::kButtonLeft) {
        run([&] {
            // The view's own pan mode decides between panning and selecting, not the toolbar
            // button; only panning hands over an icon.
            if (lvrImage->panMode())
                checkImaging(
                    viewCommands().EventHandler_MouseDown(true, false, imlLarge->image(QStringLiteral("PAN"))));
            else
                checkImaging(viewCommands().EventHandler_MouseDown(false, true));
        });
    } else if (button == RasterView::kButtonRight) {
        // The casts cut off the fraction, so 10.8 becomes 10.
        run([&] { showImageMenu(QPoint(int(x), int(y))); });
    }
}

void ImageViewPrivate::showImageMenu(QPoint viewportPos)
{
    // Must come before popup(), which returns at once and shows the items as they stand.
    prepareImageMenu();
    mnuPopupImage->popup(lvrImage->viewport()->mapToGlobal(viewportPos));
}

// Brings the popup items in line with the toolbar and the view. A toolbar button that is not found
// counts as disabled, while a menu item that is not found is error 91.
void ImageViewPrivate::prepareImageMenu()
{
    const auto enabledAs = [this](const char *key) {
        QAction *b = ToolBarRoutines::button(tlbImage, QString::fromLatin1(key));
        return b && b->isEnabled();
    };
    const auto menuItem = [this](const char *name) {
        QAction *a = mnuPopupImage->findChild<QAction *>(QString::fromLatin1(name));
        // The zoom actions are children of the control, not of the menu, so the first search
        // misses them and this one finds them.
        if (!a)
            a = q->findChild<QAction *>(QString::fromLatin1(name));
        if (!a)
            throw PlatformError(91, QStringLiteral("Object variable or With block variable not set"));
        return a;
    };
    menuItem("mnuPopupPrint")->setEnabled(enabledAs("PRINT"));
    menuItem("mnuPopupFitBest")->setEnabled(enabledAs("FITHEIGHT"));
    menuItem("mnuPopupFitHeight")->setEnabled(enabledAs("FITHEIGHT"));
    menuItem("mnuPopupFitWidth")->setEnabled(enabledAs("FITWIDTH"));
    menuItem("mnuPopupPan")->setEnabled(enabledAs("PAN"));
    menuItem("mnuPopupSelect")->setEnabled(enabledAs("SELECTION"));
    QAction *pan = ToolBarRoutines::button(tlbImage, QStringLiteral("PAN"));
    QAction *popupPan = menuItem("mnuPopupPan");
    popupPan->setChecked(pan && pan->isChecked());
    // Select takes the opposite of Pan, not the state of the SELECTION button; with no PAN button,
    // Pan is cleared.
    menuItem("mnuPopupSelect")->setChecked(!popupPan->isChecked());
    menuItem("mnuPopupImageInfo")->setEnabled(imgDisplayed());
    // The zoom items have no toolbar state read for them and follow FITHEIGHT, as Fit Best does.
    for (const char *zoom : {"mnuPopupZoomIn", "mnuPopupZoomOut", "mnuPopupActualSize"})
        menuItem(zoom)->setEnabled(enabledAs("FITHEIGHT"));
}

void ImageViewPrivate::createZoomCommands()
{
    struct ZoomRow {
        const char *key;
        const char *item;
        const char *text;
        const char *handler;
        // Only the sign counts: above zero zooms in, below zero zooms out, zero shows actual size.
        int step;
    };
    static const ZoomRow rows[] = {
        {"ZOOMIN", "mnuPopupZoomIn", "Zoom In", "mnuPopupZoomIn_Click", 1},
        {"ZOOMOUT", "mnuPopupZoomOut", "Zoom Out", "mnuPopupZoomOut_Click", -1},
        {"ACTUALSIZE", "mnuPopupActualSize", "Actual Size", "mnuPopupActualSize_Click", 0},
    };
    mnuPopupImage->addSeparator()->setObjectName(QStringLiteral("mnuPopSepZoom"));
    for (const ZoomRow &row : rows) {
        auto *action = new QAction(QString::fromLatin1(row.text), q);
        action->setObjectName(QString::fromLatin1(row.item));
        // Stays disabled until prepareImageMenu first finds FITHEIGHT enabled.
        action->setEnabled(false);
        mnuPopupImage->addAction(action);
        mCommands.insert(QString::fromLatin1(row.key), action);
        // The row is captured by copy; its pointers stay valid because they point to string
        // literals.
        connect(action, &QAction::triggered, this, [this, row] {
            if (!designMode())
                mnuPopupZoom_Click(row.handler, row.step);
        });
    }
}

// The handler name only labels errors; the step picks the action.
void ImageViewPrivate::mnuPopupZoom_Click(const char *handler, int step)
{
    StepRunner run(errs(), prompter(), proc(handler), StepRunner::Box::RetryCancel);
    run([&] {
        // With no image shown the command ends quietly, without an error box.
        if (!imgDisplayed())
            return;
        if (step > 0) {
            checkImaging(viewCommands().imgZoomIn());
        } else if (step < 0) {
            checkImaging(viewCommands().imgZoomOut());
        } else {
            // One image pixel per screen pixel.
            lvrImage->setFollowScale(true);
            lvrImage->setSizeMode(ViewGeometry::kZoom);
            lvrImage->setZoom(100);
        }
    });
}

void ImageViewPrivate::lvrImage_MouseUp(qint16 button, qint16 shift, float x, float y)
{
    // The right button has already done its work on the press, so its release is ignored.
    if (designMode() || button != RasterView::kButtonLeft)
        return;
    StepRunner run(errs(), prompter(), proc("lvrImage_MouseUp"), StepRunner::Box::RetryCancel);
    run.setOnError([&](const PlatformError &) {
        if (errs().Log())
            errs().LogEvent(
                QStringLiteral("     Button=%1 Shift=%2 x=%3 y=%4").arg(button).arg(shift).arg(x).arg(y), 1);
    });
    QAction *selection = ToolBarRoutines::button(tlbImage, QStringLiteral("SELECTION"));
    // Read once before the steps, so that both act on the mode in force at the release.
    const bool selecting = selection && selection->isChecked();
    // The second step runs only if the first reports success, so a failed selection leaves the
    // mode as it was.
    run([&] { checkImaging(viewCommands().EventHandler_MouseUp(lvrImage->panMode(), selecting)); }) && run([&] {
        // One rectangle ends the selection mode.
        if (selecting)
            tlbImage_ButtonClick(QStringLiteral("PAN"));
    });
}

void ImageViewPrivate::lvrImage_RubberBand()
{
    if (designMode())
        return;
    StepRunner run(errs(), prompter(), proc("lvrImage_RubberBand"), StepRunner::Box::RetryCancel);
    run([&] { checkImaging(viewCommands().EventHandler_RubberBand()); });
}

void ImageViewPrivate::mnuPopupGrayscale_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupGrayscale_Click"), StepRunner::Box::RetryCancel);
    run([&] { SetGrayscale(!IsGrayscale()); });
}

void ImageViewPrivate::mnuPopupFitBest_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupFitBest_Click"), StepRunner::Box::RetryCancel);
    run([&] { checkImaging(viewCommands().imgFitBest()); });
}

void ImageViewPrivate::mnuPopupAbout_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupAbout_Click"), StepRunner::Box::RetryCancel);
    run([&] {
        // The dialog lives on the stack and is gone when this step ends, so the runner must not
        // keep it.
        dlgAbout dialog(q);
        dialogRunner()->run(dialog);
    });
}

void ImageViewPrivate::mnuPopupImageInfo_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupImageInfo_Click"), StepRunner::Box::RetryCancel);
    // Declared outside the steps because the first sets it and the second reads it.
    qint32 status = 0;
    run([&] {
        dlgAbout dialog(q);
        // The dialog gets the same error object whose text the second step shows.
        dialog.setERRR(&errs());
        status = dialog.ShowImageInfo(lvrImage, QString::number(mDocID), dialogRunner());
    }) && run([&] {
        // A failure reported by status gets a plain OK box here; it is not thrown through
        // checkImaging, so no retry is offered for it.
        if (status != 0)
            prompter()->ask(errs().LongErrStr(), Prompter::Buttons::OK, Prompter::Icon::Exclamation, AppInfo::title());
    });
}

} // namespace scrivio
