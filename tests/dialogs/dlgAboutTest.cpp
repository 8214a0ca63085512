/*
 * Checks the two uses of dlgAbout: as an about box, and as an image information window filled from
 * a RasterView. Pages are built in memory with a chosen size, resolution and depth, handed to a
 * view, and shown through ShowImageInfo with a scripted runner that presses OK. The text is
 * compared twice, as imageInfoText returns it and as the text box holds it. An image without a
 * resolution must fail before the dialog is shown and leave its error in the object set with
 * setERRR.
 */
#include "dlgAbout.h"

#include "DialogRunner.h"
#include "RasterView.h"
#include "cErrObject.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// A white page of the given size, resolution and depth (1 for 1 bit, 24 for RGB).
Raster page(int width, int height, int dpi, int bits)
{
    QImage image(width, height, bits == 1 ? QImage::Format_Mono : QImage::Format_RGB888);
    // For the 1-bit format the fill value is a colour index, not a colour: index 0 is white by the
    // table set below. For RGB888 it is the colour itself.
    image.fill(bits == 1 ? 0 : 0xffffff);
    if (bits == 1)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // QImage keeps whole dots per metre, so 300 dpi is stored as 11811 (300 / 0.0254 = 11811.02).
    // Read back that is 299.9994 dpi, yet the expected texts show 300.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    return Raster::fromImage(image);
}

// The sizes follow from pixels over resolution: 2550 / 300 = 8.5 and 3300 / 300 = 11 inches. Other
// cases derive their expected text from this one by replacing or cutting a part.
const QString kPage4711 = QStringLiteral("Image Size: 8.50\" x 11.00\"\r\n"
                                         "Image pixels: 2550 x 3300\r\n"
                                         "Resolution: 300 x 300 dpi\r\n"
                                         "Color Depth: 1 bit per pixel\r\n"
                                         "DocID: 4711");

TEST(dlgAbout, AboutBoxShowsTitleVersionAndDescription)
{
    dlgAbout dialog;
    ScriptedDialogRunner runner;
    runner.queue(QStringLiteral("dlgAbout"), {}, QStringLiteral("cmdOK"));
    EXPECT_EQ(runner.run(dialog), QDialog::Accepted);
    ASSERT_EQ(runner.shown().size(), 1);
    const auto &texts = runner.shown().at(0).texts;
    EXPECT_EQ(texts.value(QStringLiteral("txtAppName")), QStringLiteral("ScrivioInet2"));
    EXPECT_EQ(texts.value(QStringLiteral("txtAppVersion")), QStringLiteral("Version 2.2.6"));
    EXPECT_EQ(texts.value(QStringLiteral("txtDesc")),
        QStringLiteral("This internet enabled image viewer is part of the Scrivio document imaging system."));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About..."));
    EXPECT_TRUE(dialog.findChild<QLineEdit *>(QStringLiteral("txtAppName"))->font().bold());
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("cmdOK"))->text(), QStringLiteral("&OK"));
}

TEST(dlgAbout, EnterAndEscBothCloseTheAboutBox)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        dlgAbout dialog;
        bool closedByKey = false;
        // exec blocks, so the key press is queued beforehand and runs as soon as the dialog's own
        // event loop starts.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::keyClick(&dialog, key);
            // Noted before the fallback below, which would hide the dialog too. Without that
            // fallback a key that did nothing would leave exec waiting for good.
            closedByKey = !dialog.isVisible();
            if (!closedByKey)
                dialog.reject();
        });
        dialog.exec();
        EXPECT_TRUE(closedByKey) << key;
    }
}

TEST(dlgAbout, ImageInformationTexts)
{
    struct Case {
        const char *name;
        Raster raster;
        QString docID;
        QString expected;
    };
    // The size is rounded to one decimal and then written with two: 1000 / 300 = 3.33 becomes 3.3
    // and appears as 3.30. A DocID that is "0" or empty drops the last line together with the line
    // break before it.
    const Case cases[] = {
        {"1-bit page of document 4711", page(2550, 3300, 300, 1), QStringLiteral("4711"), kPage4711},
        {"24 bits",
            page(2550, 3300, 300, 24),
            QStringLiteral("4711"),
            QString(kPage4711).replace(QStringLiteral("1 bit per"), QStringLiteral("24 bits per"))},
        {"DocID 0", page(2550, 3300, 300, 1), QStringLiteral("0"), kPage4711.left(kPage4711.indexOf(u"\r\nDocID"))},
        {"no DocID", page(2550, 3300, 300, 1), QString(), kPage4711.left(kPage4711.indexOf(u"\r\nDocID"))},
        {"one decimal written as two",
            page(1000, 1000, 300, 1),
            QStringLiteral("12"),
            QStringLiteral("Image Size: 3.30\" x 3.30\"\r\nImage pixels: 1000 x 1000\r\nResolution: 300 x 300 dpi\r\n"
                           "Color Depth: 1 bit per pixel\r\nDocID: 12")},
        // 2.25 and 2.35 inches: halves go to the even tenth.
        {"halves to even",
            page(225, 235, 100, 1),
            QString(),
            QStringLiteral("Image Size: 2.20\" x 2.40\"\r\nImage pixels: 225 x 235\r\nResolution: 100 x 100 dpi\r\n"
                           "Color Depth: 1 bit per pixel")},
        {"empty view", Raster(), QStringLiteral("4711"), QStringLiteral("No image displayed.")},
    };
    for (const Case &c : cases) {
        RasterView view;
        view.setRaster(c.raster);
        dlgAbout dialog;
        ScriptedDialogRunner runner;
        runner.queue(QStringLiteral("dlgAbout"), {}, QStringLiteral("cmdOK"));
        // Returns 0 for the empty view as well: having no image is a text to show, not an error.
        EXPECT_EQ(dialog.ShowImageInfo(&view, c.docID, &runner), 0) << c.name;
        EXPECT_EQ(dlgAbout::imageInfoText(&view, c.docID), c.expected) << c.name;
        ASSERT_EQ(runner.shown().size(), 1) << c.name;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Image Information"));
        auto *desc = dialog.findChild<QPlainTextEdit *>(QStringLiteral("txtDesc"));
        // The text box keeps plain line feeds where the source text has CR LF, so carriage returns
        // are taken out of both sides before comparing.
        EXPECT_EQ(desc->toPlainText().remove(QLatin1Char('\r')), QString(c.expected).remove(QLatin1Char('\r')))
            << c.name;
        // The dialog has closed by now, so isVisible would be false for whatever it contains.
        // isVisibleTo asks whether the child would show if the dialog did, which tells a hidden
        // field from a closed window.
        EXPECT_FALSE(dialog.findChild<QLineEdit *>(QStringLiteral("txtAppName"))->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.findChild<QLineEdit *>(QStringLiteral("txtAppVersion"))->isVisibleTo(&dialog));
        // The text fills the area above the OK button.
        EXPECT_EQ(desc->geometry(), QRect(8, 8, (3615 - 240) / 15, (2490 - 675) / 15));
    }
}

TEST(dlgAbout, ZeroResolutionFailsInTheGivenErrorObjectWithoutShowing)
{
    RasterView view;
    Raster bitmap;
    bitmap.createBitmap(2550, 3300); // stores no resolution
    view.setRaster(bitmap);
    cErrObject errors;
    dlgAbout dialog;
    // Has to come before ShowImageInfo, which reports its failure into this object.
    dialog.setERRR(&errors);
    EXPECT_EQ(dialog.ERRR(), &errors);
    ScriptedDialogRunner runner;
    EXPECT_EQ(dialog.ShowImageInfo(&view, QStringLiteral("4711"), &runner), 11);
    EXPECT_EQ(errors.Number(), 11);
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("dlgAbout.ShowImageInfo"));
    // The entry list stays empty because the failure comes before the runner is asked to show the
    // dialog.
    EXPECT_TRUE(runner.shown().isEmpty());
}

} // namespace
