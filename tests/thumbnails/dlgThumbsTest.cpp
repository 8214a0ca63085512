/*
 * Exercises the dlgThumbs window by itself, with the test acting as the owner that supplies pages.
 * LoadThumbWithEmptyItems fills the list with placeholders whose value is 0, and
 * LoadThumbItemFromArray turns one into a loaded item whose value is its page number. Between the
 * two, the window asks for the placeholders in view through the LoadThumbImage signal, which a
 * test either records or answers on the spot. Settings have to be stored before the window is
 * made, as it takes its size factor and place from them, and unload() writes them back.
 */
#include "dlgThumbs.h"

#include "AppInfo.h"
#include "Prompter.h"
#include "RasterImageList.h"
#include "SettingsStore.h"
#include "TempConfigHome.h"
#include "ToolBarRoutines.h"
#include "WaitUntil.h"
#include "cErrObject.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace scrivio
{
namespace
{

    const QString kSection = QStringLiteral("dlgThumbs.");

    // The bytes of a PNG page: white with a black band across the top.
    QByteArray pagePng(int w = 85, int h = 140)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The band is a quarter of the height in whole rows: 35 of the default 140.
        for (int y = 0; y < h / 4; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(0, 0, 0));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QList<int> pagesOf(const QSignalSpy &spy)
    {
        QList<int> pages;
        // The first argument is the page or item value in both signals this is used for,
        // LoadThumbImage and ItemSelected.
        for (const QList<QVariant> &args : spy)
            pages.append(args.at(0).toInt());
        return pages;
    }

    class ThumbsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(config.isValid()); }
        void TearDown() override
        {
            // The window goes before the counts are read, so a box raised while it is destroyed is
            // included. It also holds pointers to the prompter and the error object, which must
            // outlive it.
            window.reset();
            EXPECT_EQ(prompter.unexpected(), 0);
            EXPECT_EQ(prompter.unused(), 0);
        }

        dlgThumbs &make()
        {
            // A second call builds the new window and then destroys the previous one, so
            // references returned earlier must not be used again.
            window = std::make_unique<dlgThumbs>();
            window->setPrompter(&prompter);
            window->setERRR(&errors);
            return *window;
        }

        void store(const char *key, const QString &value)
        {
            // This changes the settings only. A window that is already made keeps the factor it
            // has.
            SettingsStore().save(AppInfo::title(), kSection, QLatin1String(key), value);
        }
        QString stored(const char *key) const
        {
            // The default cannot be mistaken for a saved value, so a key that was never written is
            // recognisable.
            return SettingsStore().read(AppInfo::title(), kSection, QLatin1String(key), QStringLiteral("<none>"));
        }

        // Shows the window with the list's viewport columns × rows cells wide and high (plus half a
        // cell across, so exactly `columns` fit).
        void showWithCells(dlgThumbs &w, int columns, int rows)
        {
            w.show();
            RasterImageList &list = *w.imlThumbs();
            const QSize cell = list.cellSize();
            // With cells 60 wide and two columns this gives 150: two cells fit, and the 30 left
            // over are too few for a third.
            const QSize wanted(columns * cell.width() + cell.width() / 2, rows * cell.height());
            // The space taken by the toolbar and the frame is not known here, so the window grows
            // by whatever the viewport still lacks. The loop allows three rounds because a resize
            // can change the layout and so the difference.
            for (int i = 0; i < 3 && list.viewport()->size() != wanted; ++i) {
                w.resize(w.size() + (wanted - list.viewport()->size()));
                QCoreApplication::processEvents();
            }
            // A failure returns from this helper only; the calling test carries on.
            ASSERT_EQ(list.viewport()->size(), wanted);
        }

        test::TempConfigHome config;
        ScriptedPrompter prompter;
        cErrObject errors;
        // Declared last and so destroyed first, before the prompter and the error object it points
        // to.
        std::unique_ptr<dlgThumbs> window;
    };

    TEST_F(ThumbsTest, EmptyItemsArePlaceholdersSharingOneBitmap)
    {
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(5, 1.5, true), 0);
        RasterImageList &list = *w.imlThumbs();
        ASSERT_EQ(list.count(), 5);
        EXPECT_EQ(list.itemWidth(), 150);
        // The item height is the width times the given aspect: 150 × 1.5 = 225.
        EXPECT_EQ(list.itemHeight(), 225);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(list.itemText(i), QStringLiteral("Page %1").arg(i + 1));
            // Value 0 marks a placeholder, which is how loaded items are told apart later on.
            EXPECT_EQ(list.itemValue(i), 0);
            EXPECT_EQ(list.itemBitmap(i).size(), QSize(150, 225));
            // Equal data pointers mean the images share one buffer, so the memory for placeholders
            // does not grow with the number of pages. constBits is used because bits() would
            // detach the image and give it a buffer of its own.
            EXPECT_EQ(list.itemBitmap(i).constBits(), list.itemBitmap(0).constBits());
        }
        EXPECT_TRUE(list.tagText().isEmpty());

        // A count not above the items only resizes; aspect 0 leaves the size too.
        ASSERT_EQ(w.LoadThumbWithEmptyItems(3, 2.0, false), 0);
        EXPECT_EQ(list.count(), 5);
        EXPECT_EQ(list.itemHeight(), 300);
        // Two items are appended and their labels carry on from the existing count, so index 6
        // becomes Page 7.
        ASSERT_EQ(w.LoadThumbWithEmptyItems(7, 0.0, false), 0);
        EXPECT_EQ(list.count(), 7);
        EXPECT_EQ(list.itemHeight(), 300);
        EXPECT_EQ(list.itemText(6), QStringLiteral("Page 7"));
    }

    // One posted page and the state of the list after it. The list starts with five placeholders
    // at an aspect of 1.5.
    struct PostCase {
        const char *name;
        // Counted from 1, while filledIndex counts from 0; a negative page is allowed and picks
        // the last item.
        qint16 page;
        int expectedCount;
        int filledIndex;
        int expectedHeight; // 150 × 1.5, or 150 × 14 / 8.5 when placeholders were added
    };

    class ThumbsPostTest : public ThumbsTest, public ::testing::WithParamInterface<PostCase>
    {
    };

    // Posts one page into a list of five. Page 7 lengthens the list to seven, so item 5 is added
    // as a placeholder between the old end and the new page, and the added items bring their own
    // height of 247.
    TEST_P(ThumbsPostTest, PageImageReplacesItsPlaceholder)
    {
        const PostCase &c = GetParam();
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(5, 1.5, true), 0);
        const QString text = QStringLiteral("Page %1").arg(c.filledIndex + 1);
        ASSERT_EQ(w.LoadThumbItemFromArray(pagePng(), c.page, text), 0);
        RasterImageList &list = *w.imlThumbs();
        ASSERT_EQ(list.count(), c.expectedCount);
        EXPECT_EQ(list.itemHeight(), c.expectedHeight);
        for (int i = 0; i < list.count(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list.itemText(i), QStringLiteral("Page %1").arg(i + 1));
            // The filled item's value is its position plus one, so a page posted as -1 is recorded
            // as 5 and not as -1. The other items stay at 0.
            EXPECT_EQ(list.itemValue(i), i == c.filledIndex ? i + 1 : 0);
        }
        // The page itself, not a blank: its top band is black.
        const QImage shown = list.itemBitmap(c.filledIndex);
        // Row 2 lies well within the black top quarter, so the pixel is black only if the page
        // itself has been drawn.
        EXPECT_EQ(qGray(shown.pixel(shown.width() / 2, 2)), 0);
        EXPECT_TRUE(list.tagText().isEmpty());
    }

    INSTANTIATE_TEST_SUITE_P(Table,
        ThumbsPostTest,
        ::testing::Values(PostCase {"inside_the_list", 3, 5, 2, 225},
            PostCase {"beyond_the_last_item", 7, 7, 6, 247},
            PostCase {"negative_means_the_last_item", -1, 5, 4, 225}),
        [](const ::testing::TestParamInfo<PostCase> &row) { return std::string(row.param.name); });

    TEST_F(ThumbsTest, UndecodableBytesLeaveTheListAlone)
    {
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(5, 1.5, true), 0);
        // The failure is reported by the return value alone. The window raises no box of its own,
        // and the placeholder stays as it was.
        EXPECT_NE(w.LoadThumbItemFromArray(QByteArray("not an image"), 2, QStringLiteral("Page 2")), 0);
        EXPECT_EQ(w.imlThumbs()->count(), 5);
        EXPECT_EQ(w.imlThumbs()->itemValue(1), 0);
        EXPECT_TRUE(w.imlThumbs()->tagText().isEmpty());
        EXPECT_TRUE(prompter.boxes().isEmpty());
    }

    // Items 0 to 9 in view of 30, items 2 and 5 loaded: one timer run asks for the other eight.
    TEST_F(ThumbsTest, TimerRunAsksForVisiblePlaceholdersOnly)
    {
        // Items 40 wide keep a viewport of five rows small.
        store("ItemSizeFactor", QStringLiteral("40"));
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(30, 1.5, true), 0);
        ASSERT_EQ(w.LoadThumbItemFromArray(pagePng(), 3, QStringLiteral("Page 3")), 0);
        ASSERT_EQ(w.LoadThumbItemFromArray(pagePng(), 6, QStringLiteral("Page 6")), 0);
        showWithCells(w, 2, 5);
        QCoreApplication::processEvents();
        // Attached only after the window is laid out, so it holds requests made from here on.
        QSignalSpy asked(&w, &dlgThumbs::LoadThumbImage);
        w.StartLoadTimer();
        ASSERT_TRUE(test::waitUntil([&] { return !w.isLoadTimerActive(); }, 5000));
        // Two columns by five rows put items 0 to 9 in view, which are pages 1 to 10. Items 2 and
        // 5 are pages 3 and 6 and are left out because they are loaded.
        EXPECT_EQ(pagesOf(asked), (QList<int> {1, 2, 4, 5, 7, 8, 9, 10}));
        EXPECT_EQ(w.firstVisibleIndex(), 0);
    }

    // The owner answers cached pages during the request loop; scrolling then asks for the next rows.
    TEST_F(ThumbsTest, AnsweredRequestsFillTheVisibleItemsAndScrollingAsksForMore)
    {
        store("ItemSizeFactor", QStringLiteral("40"));
        dlgThumbs &w = make();
        const QByteArray bytes = pagePng();
        QList<int> asked;
        // The connection is direct, so each page is filled in while the window is still in its
        // request loop. The loop has to cope with an item being replaced before it moves on to the
        // next.
        QObject::connect(&w, &dlgThumbs::LoadThumbImage, &w, [&](qint16 page) {
            asked.append(page);
            w.LoadThumbItemFromArray(bytes, page, QStringLiteral("Page %1").arg(page));
        });
        ASSERT_EQ(w.LoadThumbWithEmptyItems(30, 1.5, true), 0);
        showWithCells(w, 2, 5);
        w.StartLoadTimer();
        ASSERT_TRUE(test::waitUntil([&] { return !w.isLoadTimerActive(); }, 5000));
        EXPECT_EQ(w.loadedPages(), (QList<qint16> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(w.imlThumbs()->firstVisibleIndex(), 0);

        asked.clear();
        RasterImageList &list = *w.imlThumbs();
        // Five rows of two columns pass by, so item 10 becomes the first in view and pages 11 to
        // 20 are wanted.
        list.verticalScrollBar()->setValue(5 * list.cellSize().height());
        // The scroll itself starts the timer; no event has been processed in between.
        EXPECT_TRUE(w.isLoadTimerActive());
        ASSERT_TRUE(test::waitUntil([&] { return !w.isLoadTimerActive(); }, 5000));
        EXPECT_EQ(asked, (QList<int> {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
        EXPECT_EQ(w.firstVisibleIndex(), 10);
    }

    TEST_F(ThumbsTest, ScrollingStartsTheTimerOnlyWhileShown)
    {
        store("ItemSizeFactor", QStringLiteral("40"));
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(60, 1.5, true), 0);
        showWithCells(w, 2, 3);
        // Showing the window may have started the timer already. It has to run out first, or the
        // check made while hidden would see the old run.
        ASSERT_TRUE(test::waitUntil([&] { return !w.isLoadTimerActive(); }, 5000));
        w.CloseMe();
        QSignalSpy asked(&w, &dlgThumbs::LoadThumbImage);
        w.imlThumbs()->verticalScrollBar()->setValue(200);
        EXPECT_FALSE(w.isLoadTimerActive());
        w.show();
        // The value differs from the 200 set before, because a scroll bar sends no signal when it
        // is set to the value it already has.
        w.imlThumbs()->verticalScrollBar()->setValue(400);
        EXPECT_TRUE(w.isLoadTimerActive());
        ASSERT_TRUE(asked.wait(5000));
    }

    TEST_F(ThumbsTest, SmallerAndLargerKeepTheShapeAndStayPositive)
    {
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(4, 1.5, true), 0);
        RasterImageList &list = *w.imlThumbs();
        QSignalSpy asked(&w, &dlgThumbs::LoadThumbImage);
        // The key is given in lower case and still works like SMALL. One step takes 10 off the
        // width: 140, with a height of 140 × 1.5 = 210.
        w.tlb_Thumbs_ButtonClick(QStringLiteral("small"));
        EXPECT_EQ(w.ItemSizeFactor(), 140);
        EXPECT_EQ(list.itemWidth(), 140);
        EXPECT_EQ(list.itemHeight(), 210);
        // Checked without processing any events, so the requests come from the click itself and
        // not from a timer run.
        EXPECT_FALSE(asked.isEmpty()) << "smaller thumbnails ask for the newly visible ones at once";
        w.Thumbs_Larger();
        EXPECT_EQ(list.itemWidth(), 150);
        EXPECT_EQ(list.itemHeight(), 225);

        // Two steps down from 15 would give 5 and then -5. The second is refused, so the factor
        // remains 5 and the items keep a size that can be drawn.
        w.setItemSizeFactor(15);
        w.Thumbs_Smaller();
        w.Thumbs_Smaller();
        EXPECT_EQ(w.ItemSizeFactor(), 5);
        EXPECT_EQ(list.itemWidth(), 5);
        EXPECT_GE(list.itemHeight(), 1);
    }

    TEST_F(ThumbsTest, PrintingSendsThePositionsOfTheSelectedItems)
    {
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(5, 1.5, true), 0);
        QList<qint16> printed;
        int raised = 0;
        QObject::connect(&w, &dlgThumbs::PrintSelection, &w, [&](QList<qint16> &pages) {
            printed = pages;
            ++raised;
        });
        // With nothing selected the window raises its hint and needs an answer; the signal is not
        // sent, so raised stays 0.
        prompter.queue(Prompter::OK);
        w.PrintSelectedItems();
        EXPECT_EQ(raised, 0);
        ASSERT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(prompter.boxes().at(0).text,
            QStringLiteral("No pages were selected.\nSelect pages by left-clicking them with the mouse.\n"
                           "Multiple pages may be selected by holding the Shift or Ctrl key while left-clicking."));
        EXPECT_EQ(prompter.boxes().at(0).buttons, Prompter::Buttons::OK);

        // A page arriving for a selected placeholder keeps the selection.
        w.imlThumbs()->setItemSelected(1, true);
        w.imlThumbs()->setItemSelected(3, true);
        // Page 4 is item 3, which is selected while still a placeholder. Replacing it must leave
        // the selection alone, or the print list would lose that page.
        ASSERT_EQ(w.LoadThumbItemFromArray(pagePng(), 4, QStringLiteral("Page 4")), 0);
        w.tlb_Thumbs_ButtonClick(QStringLiteral("PRINT"));
        // Items 1 and 3 give pages 2 and 4. Item 1 is still a placeholder with value 0, so the
        // numbers have to come from positions.
        EXPECT_EQ(printed, (QList<qint16> {2, 4}));

        w.tlb_Thumbs_ButtonClick(QStringLiteral("SEL_ALL"));
        EXPECT_EQ(w.imlThumbs()->selectedCount(), 5);
        w.tlb_Thumbs_ButtonClick(QStringLiteral("SEL_NONE"));
        EXPECT_EQ(w.imlThumbs()->selectedCount(), 0);
    }

    TEST_F(ThumbsTest, PickingReportsTheItemValue)
    {
        store("ItemSizeFactor", QStringLiteral("40"));
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(6, 1.5, true), 0);
        ASSERT_EQ(w.LoadThumbItemFromArray(pagePng(), 3, QStringLiteral("Page 3")), 0);
        // Three columns by two rows bring all six items into view, so each click lands on a
        // visible cell.
        showWithCells(w, 3, 2);
        QSignalSpy picked(&w, &dlgThumbs::ItemSelected);
        RasterImageList &list = *w.imlThumbs();
        for (int i : {2, 4})
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(i, 0)).center());
        // Item 2 is loaded as page 3 and reports 3, while item 4 is a placeholder and reports 0.
        // The signal is sent in both cases, and its receiver has to tell them apart.
        EXPECT_EQ(pagesOf(picked), (QList<int> {3, 0}));
    }

    TEST_F(ThumbsTest, ToolbarButtonsMenusAndStyle)
    {
        dlgThumbs &w = make();
        w.hWnd();
        auto *toolbar = w.findChild<QToolBar *>(QStringLiteral("tlbThumbs"));
        ASSERT_NE(toolbar, nullptr);
        QStringList keys;
        for (QAction *a : toolbar->actions())
            keys.append(a->objectName());
        EXPECT_EQ(
            keys.join(QLatin1Char(',')), QStringLiteral("CLOSE,sep0,PRINT,sep1,SMALL,LARGE,sep2,SEL_ALL,SEL_NONE"));
        // The action and its button share this name, so the type asked for decides which of them
        // is found.
        auto *print = w.findChild<QToolButton *>(QStringLiteral("PRINT"));
        ASSERT_NE(print, nullptr);
        EXPECT_EQ(print->toolTip(), QStringLiteral("Print Selected Pages"));
        for (QAction *a : toolbar->actions()) {
            if (!a->isSeparator()) {
                EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
                EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
                // Captions are off at first; the tooltip above carries the meaning until they are
                // switched on.
                EXPECT_TRUE(ToolBarRoutines::buttonCaption(a).isEmpty());
            }
        }
        EXPECT_EQ(toolbar->iconSize(), QSize(32, 32));

        // Turns captions on and then picks small buttons, which brings the icons from 32 to 16
        // pixels and must also clear the check mark of the large choice.
        w.findChild<QAction *>(QStringLiteral("mnuPopup1ButtonCaptions"))->trigger();
        w.findChild<QAction *>(QStringLiteral("mnuPopup1SmallButtons"))->trigger();
        EXPECT_EQ(toolbar->iconSize(), QSize(16, 16));
        EXPECT_EQ(print->text(), QStringLiteral("Print"));
        EXPECT_FALSE(w.findChild<QAction *>(QStringLiteral("mnuPopup1LargeButtons"))->isChecked());

        // Shown first, because a child of a hidden window is never visible and the toolbar checks
        // would mean nothing.
        w.show();
        w.findChild<QAction *>(QStringLiteral("mnuPop1HideButts"))->trigger();
        EXPECT_FALSE(toolbar->isVisible());
        // Hiding through one menu entry has to update the check mark of the other, since both act
        // on the same toolbar.
        EXPECT_FALSE(w.findChild<QAction *>(QStringLiteral("mnuPopToolbar"))->isChecked());
        // The list moves up into the space the toolbar leaves, and below it goes back to start
        // right under the toolbar.
        EXPECT_EQ(w.imlThumbs()->y(), 0);
        w.findChild<QAction *>(QStringLiteral("mnuPopToolbar"))->trigger();
        EXPECT_TRUE(toolbar->isVisible());
        EXPECT_EQ(w.imlThumbs()->y(), toolbar->height());

        prompter.queue(Prompter::OK);
        // An unknown key is answered with a warning that quotes it as given, so one queued answer
        // is needed.
        w.tlb_Thumbs_ButtonClick(QStringLiteral("Bogus"));
        ASSERT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(prompter.boxes().at(0).text, QStringLiteral("WARNING: No button handler for button.key 'Bogus'"));

        // The choices are stored when the window goes.
        w.unload();
        // The toolbar was hidden and shown again, so its final state is stored. The size factor is
        // written as well, although it never changed.
        EXPECT_EQ(stored("mnuPopToolbar"), QStringLiteral("True"));
        EXPECT_EQ(stored("mnuPopup1LargeButtons"), QStringLiteral("False"));
        EXPECT_EQ(stored("mnuPopup1ButtonCaptions"), QStringLiteral("True"));
        EXPECT_EQ(stored("ItemSizeFactor"), QStringLiteral("150"));
    }

    TEST_F(ThumbsTest, ClosingHidesAndKeepsTheItems)
    {
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(3, 1.5, true), 0);
        w.show();
        // close() returns false because the close event is refused, yet the window is hidden. It
        // lives on with its items and can be shown again.
        EXPECT_FALSE(w.close());
        EXPECT_FALSE(w.isVisible());
        w.show();
        w.findChild<QAction *>(QStringLiteral("CLOSE"))->trigger();
        EXPECT_FALSE(w.isVisible());
        w.show();
        EXPECT_EQ(w.imlThumbs()->count(), 3);
        // unload() hides the window too, and also writes its place to the settings.
        w.unload();
        EXPECT_FALSE(w.isVisible());
        EXPECT_NE(stored("Form.Left"), QStringLiteral("<none>"));
    }

    struct PlaceCase {
        const char *name;
        const char *left;
        const char *top;
        // Either the stored place or the default one, 67,1 and 349 × 573. A refused position
        // discards the stored width and height as well.
        QRect expected; // view pixels at 15 twips a pixel
    };

    class ThumbsPlaceTest : public ThumbsTest, public ::testing::WithParamInterface<PlaceCase>
    {
    };

    TEST_P(ThumbsPlaceTest, StoredPlaceOrTheDefaults)
    {
        const PlaceCase &c = GetParam();
        store("Form.Left", QLatin1String(c.left));
        store("Form.Top", QLatin1String(c.top));
        // 3000 and 4500 twips are 200 × 300 pixels, so an expected size of 349 × 573 shows that
        // the stored one was not used.
        store("Form.Width", QStringLiteral("3000"));
        store("Form.Height", QStringLiteral("4500"));
        dlgThumbs &w = make();
        // The expected pixels hold only at 96 dpi, where 1440 / 96 gives 15 twips a pixel.
        ASSERT_EQ(w.logicalDpiX(), 96);
        w.hWnd();
        EXPECT_EQ(QRect(w.pos(), w.size()), c.expected);
    }

    // Dividing by 15 puts the stored place at 100,20. The value -15 is just one pixel off the left
    // edge and is already refused, and 30000 is row 2000, below the screen this is run on.
    INSTANTIATE_TEST_SUITE_P(Table,
        ThumbsPlaceTest,
        ::testing::Values(PlaceCase {"stored_place", "1500", "300", QRect(100, 20, 200, 300)},
            PlaceCase {"minimised_place", "-32000", "-32000", QRect(67, 1, 349, 573)},
            PlaceCase {"left_of_the_screen", "-15", "300", QRect(67, 1, 349, 573)},
            PlaceCase {"below_the_screen", "1500", "30000", QRect(67, 1, 349, 573)}),
        [](const ::testing::TestParamInfo<PlaceCase> &row) { return std::string(row.param.name); });

    TEST_F(ThumbsTest, StoredSizeFactorBelowOneReadsAsTheDefault)
    {
        // Zero and a negative number would give items without a drawable size, so both read as
        // 150, while 90 is taken as it is.
        for (const char *value : {"0", "-20"}) {
            SCOPED_TRACE(value);
            store("ItemSizeFactor", QLatin1String(value));
            dlgThumbs &w = make();
            EXPECT_EQ(w.ItemSizeFactor(), 150);
        }
        store("ItemSizeFactor", QStringLiteral("90"));
        EXPECT_EQ(make().ItemSizeFactor(), 90);
    }

    // Select All and None on a 10,000-page document: every item, in one change of the selection
    // each (one change per item made None take minutes).
    TEST_F(ThumbsTest, SelectAllAndNoneOnTenThousandPagesChangeTheSelectionOnce)
    {
        store("ItemSizeFactor", QStringLiteral("40"));
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(10000, 1.5, true), 0);
        showWithCells(w, 3, 4);
        RasterImageList &list = *w.imlThumbs();
        // Watches the selection model directly, since each signal stands for one change however
        // many items it covers.
        QSignalSpy changes(list.selectionModel(), &QItemSelectionModel::selectionChanged);
        QList<qint16> printed;
        QObject::connect(&w, &dlgThumbs::PrintSelection, &w, [&](QList<qint16> &pages) { printed = pages; });

        w.findChild<QAction *>(QStringLiteral("SEL_ALL"))->trigger();
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(list.selectedCount(), 10000);
        w.findChild<QAction *>(QStringLiteral("PRINT"))->trigger();
        // Checked with ASSERT because first() and last() need a list that is not empty.
        ASSERT_EQ(printed.size(), 10000);
        EXPECT_EQ(printed.first(), 1);
        EXPECT_EQ(printed.last(), 10000);

        w.findChild<QAction *>(QStringLiteral("SEL_NONE"))->trigger();
        EXPECT_EQ(changes.size(), 2);
        EXPECT_EQ(list.selectedCount(), 0);
        // Asks about the last item by itself, so the result does not rest on the count alone.
        EXPECT_FALSE(list.isItemSelected(9999));
    }

    struct WheelCase {
        const char *name;
        const char *factor;
        // 0 asks for no whole row, for items so tall that a notch may move by less than one.
        int minimumRows; // rows one notch moves at least
    };

    class ThumbsWheelTest : public ThumbsTest, public ::testing::WithParamInterface<WheelCase>
    {
    };

    // One notch moves a few rows where the viewport holds many, and never a whole viewport.
    TEST_P(ThumbsWheelTest, OneNotchScrollsAFewRows)
    {
        const WheelCase &c = GetParam();
        store("ItemSizeFactor", QLatin1String(c.factor));
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(300, 1.5, true), 0);
        w.show();
        RasterImageList &list = *w.imlThumbs();
        // Lets the list finish its layout, so the scroll bar has its full range before its value
        // is taken.
        QCoreApplication::processEvents();
        const int before = list.verticalScrollBar()->value();
        const QPointF at = QRectF(list.viewport()->rect()).center();
        // One notch downwards: the angle is negative, and the empty pixel delta leaves the list
        // with the angle alone to work from.
        QWheelEvent notch(at,
            list.viewport()->mapToGlobal(at),
            QPoint(),
            QPoint(0, -QWheelEvent::DefaultDeltasPerStep),
            Qt::NoButton,
            Qt::NoModifier,
            Qt::NoScrollPhase,
            false);
        QApplication::sendEvent(list.viewport(), &notch);
        const int moved = list.verticalScrollBar()->value() - before;
        EXPECT_GT(moved, 0);
        // At most half the viewport per notch, so rows seen before the turn are still in view
        // after it.
        EXPECT_LE(moved, list.viewport()->height() / 2);
        EXPECT_GE(moved, c.minimumRows * list.cellSize().height());
    }

    INSTANTIATE_TEST_SUITE_P(Table,
        ThumbsWheelTest,
        ::testing::Values(WheelCase {"default_size", "150", 0}, WheelCase {"small_thumbnails", "40", 2}),
        [](const ::testing::TestParamInfo<WheelCase> &row) { return std::string(row.param.name); });

    // A label wider than its cell is shortened to fit inside it, not cut off at the cell's edges.
    TEST_F(ThumbsTest, LabelsWiderThanTheCellAreElidedInsideIt)
    {
        // Narrow items and a three-digit page number together make a label that does not fit.
        store("ItemSizeFactor", QStringLiteral("30"));
        dlgThumbs &w = make();
        ASSERT_EQ(w.LoadThumbWithEmptyItems(120, 1.0, true), 0);
        w.show();
        RasterImageList &list = *w.imlThumbs();
        // Item 119 has to be in view, as only the viewport is grabbed.
        list.scrollToBottom();
        QCoreApplication::processEvents();
        const QRect cell = list.visualRect(list.model()->index(119, 0));
        // Makes sure the label really is too wide for its cell; with a narrower font the checks
        // below would pass without any shortening.
        ASSERT_LT(cell.width(), list.fontMetrics().horizontalAdvance(QStringLiteral("Page 120")));
        const QImage shot = list.viewport()->grab().toImage();
        const QRgb background = shot.pixel(cell.topLeft());
        // The label row: below the bitmap area (item height plus the margins).
        const int labelTop = cell.top() + list.itemHeight() + 8;
        QRect ink;
        for (int y = labelTop; y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (shot.pixel(x, y) != background)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        // An empty box would mean no label was drawn at all.
        ASSERT_FALSE(ink.isEmpty());
        // Text merely cut off would have ink in the outermost columns, so a free column is
        // required on both sides.
        EXPECT_GT(ink.left(), cell.left());
        EXPECT_LT(ink.right(), cell.right());
    }

    // A stored factor far beyond any screen is brought within what can be drawn; Larger stops there.
    TEST_F(ThumbsTest, StoredSizeFactorIsKeptWithinWhatCanBeDrawn)
    {
        store("ItemSizeFactor", QStringLiteral("100000"));
        dlgThumbs &w = make();
        EXPECT_EQ(w.ItemSizeFactor(), dlgThumbs::kMaxItemSizeFactor);
        // The product of such an aspect and the width is far beyond an int, so the height has to
        // be limited before it is used and ends at kMaxItemExtent.
        ASSERT_EQ(w.LoadThumbWithEmptyItems(3, 1e9, true), 0);
        EXPECT_EQ(w.imlThumbs()->itemWidth(), dlgThumbs::kMaxItemSizeFactor);
        EXPECT_EQ(w.imlThumbs()->itemHeight(), dlgThumbs::kMaxItemExtent);
        w.Thumbs_Larger();
        EXPECT_EQ(w.ItemSizeFactor(), dlgThumbs::kMaxItemSizeFactor);
        w.Thumbs_Smaller();
        // The step down starts from the limit and not from the stored 100000, so a single click
        // already makes a difference.
        EXPECT_EQ(w.ItemSizeFactor(), dlgThumbs::kMaxItemSizeFactor - 10);
        w.unload();
        // The limited value replaces the stored one, so the next window starts from a usable
        // factor.
        EXPECT_EQ(stored("ItemSizeFactor"), QString::number(dlgThumbs::kMaxItemSizeFactor - 10));
    }

} // namespace
} // namespace scrivio
