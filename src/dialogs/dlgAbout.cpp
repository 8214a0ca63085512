/*
 * Builds a small fixed-size dialog that serves two purposes: the about box with name, version and
 * description, and a report on the displayed image. The constructor sets up the about form;
 * ShowImageInfo then rearranges the same widgets, fills the description box from imageInfoText and
 * shows the dialog modally. Nothing puts the about form back, so an object used for image
 * information keeps that layout.
 */
#include "dlgAbout.h"

#include "AppInfo.h"
#include "Conversions.h"
#include "DialogRunner.h"
#include "RasterView.h"
#include "StepRunner.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"

#include <QFont>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

namespace scrivio
{

namespace
{

    // The dialog is designed in twips; 15 twips make one device-independent pixel.
    QRect twips(int left, int top, int width, int height)
    {
        // Integer division drops any remainder; a width of 3375 gives 225 pixels and a height of
        // 285 gives 19.
        return {left / 15, top / 15, width / 15, height / 15};
    }

    constexpr int kInnerWidth = 3615;
    constexpr int kInnerHeight = 2490;

    // Inches to one decimal (halves to even), written with two decimals in the user's locale.
    QString inches(double value)
    {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // 8.25 is scaled to 82.5, rounded to the even 82 and written as 8.20 where the locale uses
        // a decimal point.
        return locale.toString(conv::roundHalfEven(value * 10.0) / 10.0, 'f', 2);
    }

} // namespace

dlgAbout::dlgAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , txtAppName(new QLineEdit(this))
    , txtAppVersion(new QLineEdit(this))
    , txtDesc(new QPlainTextEdit(this))
    , cmdOK(new QPushButton(QStringLiteral("&OK"), this))
{
    setObjectName(QStringLiteral("dlgAbout"));
    setWindowTitle(QStringLiteral("About..."));
    setModal(true);
    setFixedSize(twips(0, 0, kInnerWidth, kInnerHeight).size());

    // ScriptedDialogRunner finds children by object name, so renaming one breaks the scripts that
    // address it.
    txtAppName->setObjectName(QStringLiteral("txtAppName"));
    txtAppName->setAccessibleName(QStringLiteral("Application"));
    txtAppVersion->setAccessibleName(QStringLiteral("Version"));
    txtDesc->setAccessibleName(QStringLiteral("Description"));
    txtAppName->setGeometry(twips(120, 120, 3375, 285));
    txtAppName->setAlignment(Qt::AlignCenter);
    txtAppName->setReadOnly(true);
    QFont bold = txtAppName->font();
    bold.setBold(true);
    txtAppName->setFont(bold);
    txtAppName->setText(AppInfo::title());

    txtAppVersion->setObjectName(QStringLiteral("txtAppVersion"));
    txtAppVersion->setGeometry(twips(120, 480, 3375, 285));
    txtAppVersion->setAlignment(Qt::AlignCenter);
    txtAppVersion->setReadOnly(true);
    txtAppVersion->setText(
        QStringLiteral("Version %1.%2.%3").arg(AppInfo::kMajor).arg(AppInfo::kMinor).arg(AppInfo::kRevision));

    txtDesc->setObjectName(QStringLiteral("txtDesc"));
    txtDesc->setGeometry(twips(120, 960, 3375, 975));
    txtDesc->setReadOnly(true);
    txtDesc->setPlainText(
        QStringLiteral("This internet enabled image viewer is part of the Scrivio document imaging system."));

    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twips(2280, 2040, 1215, 375));
    // Enter presses it as the default button; Esc closes the dialog the same way.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    cmdOK->setFocus(Qt::OtherFocusReason);
}

dlgAbout::~dlgAbout() = default;

cErrObject *dlgAbout::ERRR() const
{
    return mErrors.get();
}

void dlgAbout::setERRR(cErrObject *errors)
{
    mErrors.set(errors);
}

QString dlgAbout::imageInfoText(RasterView *view, const QString &DocID)
{
    cLeadImageFunctions help;
    help.setImageWindow(view);
    if (!help.imgDisplayed())
        return QStringLiteral("No image displayed.");
    const Raster &raster = view->raster();
    const int w = raster.width();
    const int h = raster.height();
    const int xr = raster.xResolution();
    const int yr = raster.yResolution();
    const int b = raster.bitsPerPixel();
    // Dividing a double by zero would yield infinity instead of an error, so the case is raised by
    // hand before the sizes are computed.
    if (xr == 0 || yr == 0)
        throw PlatformError(11, QStringLiteral("Division by zero"));
    const QString crlf = QStringLiteral("\r\n");
    const QChar quote = QLatin1Char('"');
    // 2550 x 3300 pixels at 300 dpi give 8.50" x 11.00".
    QString text = QStringLiteral("Image Size: ") + inches(double(w) / xr) + quote + QStringLiteral(" x ")
        + inches(double(h) / yr) + quote + crlf;
    text += QStringLiteral("Image pixels: %1 x %2").arg(w).arg(h) + crlf;
    text += QStringLiteral("Resolution: %1 x %2 dpi").arg(xr).arg(yr) + crlf;
    text += QStringLiteral("Color Depth: %1").arg(b)
        + (b < 2 ? QStringLiteral(" bit per pixel") : QStringLiteral(" bits per pixel")) + crlf;
    // Both an empty ID and the text 0 leave this line out.
    if (DocID != QLatin1String("0") && !DocID.isEmpty())
        text += QStringLiteral("DocID: ") + DocID + crlf;
    // Each line ends in a line break, so the last break is cut off to avoid an empty line at the
    // end.
    text.chop(crlf.size());
    return text;
}

qint32 dlgAbout::ShowImageInfo(RasterView *view, const QString &DocID, DialogRunner *runner)
{
    StepRunner run(*ERRR(), nullptr, QStringLiteral("dlgAbout.ShowImageInfo"), StepRunner::Box::Status);
    run([&] {
        txtAppName->hide();
        txtAppVersion->hide();
        // The box moves up into the freed space: 3375 by 1815 twips, from 120 down to 1935, just
        // above the OK button at 2040.
        txtDesc->setGeometry(twips(120, 120, kInnerWidth - 240, kInnerHeight - 675));
        setWindowTitle(QStringLiteral("Image Information"));
        txtDesc->setPlainText(imageInfoText(view, DocID));
    });
    // A nonzero result from the steps above is returned before the dialog is opened.
    if (run.result() != 0)
        return run.result();
    // A dialog already on screen just gets the new text; no second modal loop is started. The
    // dialog's result code is not passed on: 0 is returned however it was closed.
    if (!isVisible()) {
        if (runner) {
            runner->run(*this);
        } else {
            ExecDialogRunner exec;
            exec.run(*this);
        }
    }
    return 0;
}

} // namespace scrivio
