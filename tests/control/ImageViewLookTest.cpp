/*
 * Builds real controls and judges their look from widget geometry and rendered pixels. The tests
 * loop over palettes, button settings or styles, and put the palette in place with a PaletteScope
 * before they build the control that is to be measured. They share lookingControl() for a shown
 * control with its optional parts switched on. When SCRIVIO_SCREENSHOT_DIR is set, the page text
 * and icon tests also save pictures, which no check depends on.
 */
#include "ControlFixture.h"
#include "ImageList.h"
#include "LookHelpers.h"
#include "ToolBarRoutines.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace scrivio::test
{

namespace
{

    class ControlLook : public ControlFixture
    {
    protected:
        // The availabilities go on before show(), so the toolbar carries its THUMBS button as well
        // and leaves less room for the page text. Showing is needed too, because isVisible() is
        // false for children of a hidden control.
        std::unique_ptr<ImageView> lookingControl()
        {
            auto view = makeControl();
            view->setThumbsAvailable(true);
            view->setBookmarkAvailable(true);
            view->show();
            return view;
        }
        // Goes into the picture's file name, so runs at different scales do not overwrite each
        // other: a factor of 1.5 gives 1.5x, an unset one 1x.
        static QString scaleName()
        {
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
            return (scale.isEmpty() ? QStringLiteral("1") : scale) + QLatin1Char('x');
        }
        // Writes nothing unless the folder variable is set. The result of save() is not looked at,
        // so a picture that cannot be written does not fail a test.
        static void saveShot(QWidget &w, const QString &name)
        {
            const QString dir = qEnvironmentVariable("SCRIVIO_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                w.grab().save(dir + QStringLiteral("/look-%1-%2.png").arg(scaleName(), name));
        }
    };

    // At every width, with every button style, in a light and a dark palette: no toolbar button and
    // not the overflow chevron lies under the page text.
    TEST_F(ControlLook, PageTextNeverCoversAButtonOrTheChevron)
    {
        const struct {
            const char *name;
            QPalette palette;
        } palettes[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
        for (const auto &pal : palettes) {
            // Declared before the control, so the control is built under this palette and
            // destroyed before the scope ends.
            PaletteScope scope(pal.palette);
            auto view = lookingControl();
            const auto *page = view->findChild<QLineEdit *>(QStringLiteral("txtPage"));
            ASSERT_NE(page, nullptr);
            for (const bool small : {false, true}) {
                for (const bool captions : {false, true}) {
                    // As the button-style menu does it: the captions item toggles, the size items pick.
                    QAction *captionsItem = view->findChild<QAction *>(QStringLiteral("mnuPopup1ButtonCaptions"));
                    // trigger() flips a checkable action before it reports it, so the item is
                    // first set to the opposite. For captions true it goes from false to true, and
                    // the handler runs; setChecked() alone would not emit triggered.
                    captionsItem->setChecked(!captions);
                    captionsItem->trigger();
                    view->findChild<QAction *>(
                            small ? QStringLiteral("mnuPopup1SmallButtons") : QStringLiteral("mnuPopup1LargeButtons"))
                        ->trigger();
                    // Thirteen widths from 320 to 1400, from a toolbar that may have to hide
                    // buttons to one with room to spare.
                    for (int width = 320; width <= 1400; width += 90) {
                        const QString what = QStringLiteral("%1-%2-%3-%4")
                                                 .arg(QString::fromLatin1(pal.name),
                                                     small ? QStringLiteral("small") : QStringLiteral("large"),
                                                     captions ? QStringLiteral("captions") : QStringLiteral("icons"))
                                                 .arg(width);
                        SCOPED_TRACE(what.toStdString());
                        view->resize(width, 400);
                        // Layout work after a resize may be posted rather than done at once.
                        // Without this the geometry below could still be that of the previous
                        // width.
                        QCoreApplication::sendPostedEvents();
                        const QRect text = page->geometry();
                        ASSERT_FALSE(page->isHidden());
                        int shown = 0;
                        // The overflow chevron is a QToolButton inside the toolbar as well, so
                        // this search covers it. Buttons that do not fit are hidden and skipped.
                        for (QToolButton *b : inside(view).toolBar()->findChildren<QToolButton *>()) {
                            if (!b->isVisible())
                                continue;
                            ++shown;
                            // A button's own geometry is relative to its parent, so it is mapped
                            // to the control before it is compared with the page text.
                            const QRect r(b->mapTo(view.get(), QPoint(0, 0)), b->size());
                            EXPECT_FALSE(r.intersects(text))
                                << b->objectName().toStdString() << " under the page text at " << width;
                        }
                        // Keeps the loop from passing just because there was nothing to compare.
                        EXPECT_GT(shown, 0);
                        // True for every third width only: 320, 590, 860, 1130 and 1400 all leave
                        // 50.
                        if (width % 270 == 50)
                            saveShot(*view, what);
                    }
                }
            }
        }
    }

    TEST_F(ControlLook, IconsStandOutInALightAndADarkPalette)
    {
        for (const QPalette &palette : {QApplication::style()->standardPalette(), darkPalette()}) {
            PaletteScope scope(palette);
            auto view = lookingControl();
            // Taken from the toolbar itself under the current palette, so the icons are measured
            // against the colour behind them.
            const QColor background = inside(view).toolBar()->palette().color(inside(view).toolBar()->backgroundRole());
            // Large and small buttons draw from separate lists, so an icon can be fine in one and
            // too faint in the other.
            for (const ImageList *list : {&inside(view).largeImages(), &inside(view).smallImages()}) {
                for (const char *key : {"PAN", "SELECTION", "PAGENEXT", "PAGEPREV", "FITWIDTH", "ROTL", "PRINT"}) {
                    SCOPED_TRACE(
                        testing::Message() << key << ' ' << list->size() << " on " << background.name().toStdString());
                    EXPECT_GE(contrastShare(list->image(QString::fromLatin1(key)), background), 0.6);
                }
            }
            saveShot(
                *view, background.lightness() < 128 ? QStringLiteral("icons-dark") : QStringLiteral("icons-light"));
        }
    }

    // A pressed Pan or Zoom button looks different from the same button released, in every style
    // the machine has.
    TEST_F(ControlLook, PressedModeButtonIsVisibleInEveryStyle)
    {
        // Kept as a name, because setStyle() deletes the style it replaces and a pointer to it
        // would dangle.
        const QString oldStyle = QApplication::style()->name();
        for (const QString &styleName : QStyleFactory::keys()) {
            SCOPED_TRACE(styleName.toStdString());
            QApplication::setStyle(QStyleFactory::create(styleName));
            // standardPalette() is asked after the style change, so the light round uses the
            // palette of the style under test.
            for (const QPalette &palette : {QApplication::style()->standardPalette(), darkPalette()}) {
                PaletteScope scope(palette);
                auto view = lookingControl();
                QAction *pan = ToolBarRoutines::button(inside(view).toolBar(), QStringLiteral("PAN"));
                QWidget *button = inside(view).toolBar()->widgetForAction(pan);
                // No document is loaded here, so the test enables the action itself; both pictures
                // then show an enabled button and differ by the pressed state.
                pan->setEnabled(true);
                pan->setChecked(true);
                const QImage pressed = button->grab().toImage();
                pan->setChecked(false);
                const QImage released = button->grab().toImage();
                // The loops read both pictures at the coordinates of the first, so the sizes have
                // to agree.
                ASSERT_EQ(pressed.size(), released.size());
                int differing = 0;
                for (int y = 0; y < pressed.height(); ++y)
                    for (int x = 0; x < pressed.width(); ++x) {
                        const QColor a = pressed.pixelColor(x, y);
                        const QColor b = released.pixelColor(x, y);
                        // Lightness counts in full, hue by a quarter in whole numbers. A lightness
                        // step from 200 to 170 gives 30 and counts; at equal lightness the hues
                        // must lie at least 96 apart, since 95 / 4 is 23.
                        if (std::abs(a.lightness() - b.lightness()) + std::abs(a.hue() - b.hue()) / 4 >= 24)
                            ++differing;
                    }
                // A frame around the button at least: its outline is a tenth of its pixels.
                EXPECT_GE(differing, pressed.width() * pressed.height() / 10);
            }
        }
        QApplication::setStyle(QStyleFactory::create(oldStyle));
    }

} // namespace

} // namespace scrivio::test
