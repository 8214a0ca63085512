#include "AppInfo.h"
#include "DialogRunner.h"
#include "ImageList.h"
#include "ImageView.h"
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
        return QStringLiteral("ScrivioInet.ImageView.") + QString::fromLatin1(name);
    }

} // namespace

cLeadImageFunctions &ImageView::viewCommands() const
{
    if (!LeadImageHelp)
        throw PlatformError(91, QStringLiteral("Object variable or With block variable not set"));
    return *LeadImageHelp;
}

// The imaging object records its failures in the control's error object; a failed command is
// raised again here so that the handler that ran it shows its box.
void ImageView::checkImaging(qint32 status) const
{
    if (status != 0)
        throw errs().toError();
}

void ImageView::imgRotateRight()
{
    checkImaging(viewCommands().imgRotateRight());
}

void ImageView::imgRotateLeft()
{
    checkImaging(viewCommands().imgRotateLeft());
}

void ImageView::imgFitHeight()
{
    checkImaging(viewCommands().imgFitHeight());
}

void ImageView::imgFitWidth()
{
    checkImaging(viewCommands().imgFitWidth());
}

void ImageView::imgSelection()
{
    checkImaging(viewCommands().imgSelection(ToolBarRoutines::button(tlbImage, QStringLiteral("SELECTION"))));
}

void ImageView::imgPan()
{
    checkImaging(viewCommands().imgPan(ToolBarRoutines::button(tlbImage, QStringLiteral("PAN"))));
}

void ImageView::lvrImage_MouseDown(qint16 button, qint16 shift, float x, float y)
{
    if (designMode())
        return;
    StepRunner run(errs(), prompter(), proc("lvrImage_MouseDown"), StepRunner::Box::RetryCancel);
    run.setOnError([&](const PlatformError &) {
        if (errs().Log())
            errs().LogEvent(
                QStringLiteral("     Button=%1 Shift=%2 x=%3 y=%4").arg(button).arg(shift).arg(x).arg(y), 1);
    });
    if (button == RasterView::kButtonLeft) {
        run([&] {
            if (lvrImage->panMode())
                checkImaging(
                    viewCommands().EventHandler_MouseDown(true, false, imlLarge->image(QStringLiteral("PAN"))));
            else
                checkImaging(viewCommands().EventHandler_MouseDown(false, true));
        });
    } else if (button == RasterView::kButtonRight) {
        run([&] { prepareImageMenu(); })
            && run([&] { mnuPopupImage->popup(lvrImage->viewport()->mapToGlobal(QPoint(int(x), int(y)))); });
    }
}

void ImageView::prepareImageMenu()
{
    const auto enabledAs = [this](const char *key) {
        QAction *b = ToolBarRoutines::button(tlbImage, QString::fromLatin1(key));
        return b && b->isEnabled();
    };
    const auto menuItem = [this](const char *name) {
        QAction *a = mnuPopupImage->findChild<QAction *>(QString::fromLatin1(name));
        if (!a)
            a = findChild<QAction *>(QString::fromLatin1(name));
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
    menuItem("mnuPopupSelect")->setChecked(!popupPan->isChecked());
    menuItem("mnuPopupImageInfo")->setEnabled(imgDisplayed());
}

void ImageView::lvrImage_MouseUp(qint16 button, qint16 shift, float x, float y)
{
    if (designMode() || button != RasterView::kButtonLeft)
        return;
    StepRunner run(errs(), prompter(), proc("lvrImage_MouseUp"), StepRunner::Box::RetryCancel);
    run.setOnError([&](const PlatformError &) {
        if (errs().Log())
            errs().LogEvent(
                QStringLiteral("     Button=%1 Shift=%2 x=%3 y=%4").arg(button).arg(shift).arg(x).arg(y), 1);
    });
    QAction *selection = ToolBarRoutines::button(tlbImage, QStringLiteral("SELECTION"));
    const bool selecting = selection && selection->isChecked();
    run([&] { checkImaging(viewCommands().EventHandler_MouseUp(lvrImage->panMode(), selecting)); }) && run([&] {
        // One rectangle ends the selection mode.
        if (selecting)
            tlbImage_ButtonClick(QStringLiteral("PAN"));
    });
}

void ImageView::lvrImage_RubberBand()
{
    if (designMode())
        return;
    StepRunner run(errs(), prompter(), proc("lvrImage_RubberBand"), StepRunner::Box::RetryCancel);
    run([&] { checkImaging(viewCommands().EventHandler_RubberBand()); });
}

void ImageView::mnuPopupGrayscale_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupGrayscale_Click"), StepRunner::Box::RetryCancel);
    run([&] { SetGrayscale(!IsGrayscale()); });
}

void ImageView::mnuPopupFitBest_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupFitBest_Click"), StepRunner::Box::RetryCancel);
    run([&] { checkImaging(viewCommands().imgFitBest()); });
}

void ImageView::mnuPopupAbout_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupAbout_Click"), StepRunner::Box::RetryCancel);
    run([&] {
        dlgAbout dialog(this);
        dialogRunner()->run(dialog);
    });
}

void ImageView::mnuPopupImageInfo_Click()
{
    StepRunner run(errs(), prompter(), proc("mnuPopupImageInfo_Click"), StepRunner::Box::RetryCancel);
    qint32 status = 0;
    run([&] {
        dlgAbout dialog(this);
        dialog.setERRR(&errs());
        status = dialog.ShowImageInfo(lvrImage, QString::number(mDocID), dialogRunner());
    }) && run([&] {
        if (status != 0)
            prompter()->ask(errs().LongErrStr(), Prompter::Buttons::OK, Prompter::Icon::Exclamation, AppInfo::title());
    });
}

} // namespace scrivio
