/*
 * Follows thumbnails the whole way, from a running DocServer through an ImageView to the window
 * opened by its THUMBS button. A test loads the long sample document, triggers toolbar actions or
 * scrolls the list, waits until the view reports itself idle, and then compares the pages listed
 * in the view's automation state with what the list shows. The sample folder is made once and
 * shared by the tests, while server, view, settings and prompter are new for each. Waiting for
 * idle after every step that starts loading is what makes the later checks meaningful.
 */
#include "AppInfo.h"
#include "DocServer.h"
#include "ImageView_p.h"
#include "Prompter.h"
#include "RasterImageList.h"
#include "SampleMaker.h"
#include "ServerOptions.h"
#include "SettingsStore.h"
#include "TempConfigHome.h"
#include "ToolBarRoutines.h"
#include "WaitUntil.h"
#include "dlgThumbs.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace scrivio
{
namespace
{

    // The long sample document, made once for the whole program (120 pages of 300 dpi G4 TIFF).
    const QString &sampleFolder()
    {
        // The three statics are initialised in order on the first call, so the documents are made
        // once. A failure is remembered as well: the path then stays empty and each SetUp stops at
        // its check for that.
        static QTemporaryDir dir;
        static bool made = [] {
            QString error;
            const bool ok = SampleMaker::make(dir.path(), &error);
            EXPECT_TRUE(ok) << error.toStdString();
            return ok;
        }();
        static const QString path = made ? dir.path() : QString();
        return path;
    }

    QList<int> loadedOf(const ImageView &view)
    {
        QList<int> pages;
        // An absent key yields an empty object or array in Qt's JSON classes, so a view without a
        // thumbnail window gives an empty list and no error.
        const QJsonArray loaded = inside(view)
                                      .automationState()
                                      .value(QStringLiteral("thumbnails"))
                                      .toObject()
                                      .value(QStringLiteral("loaded"))
                                      .toArray();
        for (const QJsonValue &v : loaded)
            pages.append(v.toInt());
        return pages;
    }

    dlgThumbs *thumbnailWindow()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("fThumbNails"))
                return qobject_cast<dlgThumbs *>(top);
        }
        return nullptr;
    }

    QList<int> range(int from, int to)
    {
        QList<int> pages;
        for (int p = from; p <= to; ++p)
            pages.append(p);
        return pages;
    }

    // The sample pages are US letter at 300 dpi.
    constexpr double kPageAspect = 3300.0 / 2550.0;

    // Where the bitmap of an item is drawn, in viewport pixels: the box around what differs from
    // the background above the item's label (the list draws a frame around every bitmap).
    QRect drawnBitmap(RasterImageList &list, int position)
    {
        const QImage shot = list.viewport()->grab().toImage();
        // Clipped to the grabbed image, because an item at the edge of the viewport can reach past
        // it and pixel() needs coordinates inside.
        const QRect cell = list.visualRect(list.model()->index(position, 0)) & shot.rect();
        // The corner pixel stands for the background, which relies on the cell's margin being free
        // of bitmap and frame.
        const QRgb background = shot.pixel(cell.topLeft());
        QRect box;
        // Stops a line of text and 4 pixels above the cell's end, so the label does not stretch
        // the box downwards.
        const int imageRows
            = std::min(cell.bottom(), cell.top() + list.cellSize().height() - list.fontMetrics().height() - 4);
        for (int y = cell.top(); y <= imageRows; ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (shot.pixel(x, y) != background)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    class ThumbnailRoadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(config.isValid());
            ASSERT_FALSE(sampleFolder().isEmpty());
            ServerOptions options;
            QString error;
            ASSERT_TRUE(options.parse({QStringLiteral("--docs"), sampleFolder()}, &error)) << error.toStdString();
            server = std::make_unique<DocServer>(options);
            ASSERT_TRUE(server->start(&error)) << error.toStdString();
            view = std::make_unique<ImageView>();
            // The prompter is in place before InitProperties, so a box raised from there on
            // reaches the test and not the screen.
            inside(view).setPrompter(&prompter);
            view->resize(700, 500);
            inside(view).InitProperties();
            view->setNoR(true);
            view->setThumbsAvailable(true);
            view->show();
        }
        void TearDown() override
        {
            // The view goes first, while its server is still running, so nothing it has under way
            // meets a stopped server.
            view.reset();
            server->stop();
            EXPECT_EQ(prompter.unexpected(), 0);
        }

        void clickThumbs()
        {
            auto *toolbar = view->findChild<QToolBar *>(QStringLiteral("tlbImage"));
            ASSERT_NE(toolbar, nullptr);
            QAction *thumbs = ToolBarRoutines::button(toolbar, QStringLiteral("THUMBS"));
            ASSERT_NE(thumbs, nullptr);
            thumbs->trigger();
        }
        bool waitIdle()
        {
            return test::waitUntil([&] { return view->isIdle(); }, 60000);
        }
        // Loads the long document, opens its thumbnail window and waits until the visible ones are in.
        dlgThumbs *openLongDocument()
        {
            // EXPECT is used here because a failing ASSERT returns without a value, which a
            // function returning a pointer cannot do. Callers check the pointer for null instead.
            EXPECT_EQ(view->LoadDocumentByDocID(SampleMaker::kLongDocument, 1, server->engineUrl()), 0);
            EXPECT_TRUE(waitIdle());
            clickThumbs();
            dlgThumbs *w = thumbnailWindow();
            EXPECT_NE(w, nullptr);
            EXPECT_TRUE(waitIdle());
            return w;
        }
        void clickWindowButton(dlgThumbs &w, const char *key)
        {
            auto *action = w.findChild<QAction *>(QLatin1String(key));
            ASSERT_NE(action, nullptr) << key;
            action->trigger();
        }

        test::TempConfigHome config;
        ScriptedPrompter prompter;
        std::unique_ptr<DocServer> server;
        std::unique_ptr<ImageView> view;
    };

    TEST_F(ThumbnailRoadTest, VisibleThumbnailsLoadAndScrollingLoadsTheNextWithoutTouchingTheView)
    {
        ASSERT_EQ(view->LoadDocumentByDocID(SampleMaker::kLongDocument, 1, server->engineUrl()), 0);
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(view->Page(), 1);
        // Attached after the document has loaded, so the page change of the load itself is not
        // counted.
        QSignalSpy pageChanges(view.get(), &ImageView::PageChanged);

        clickThumbs();
        dlgThumbs *w = thumbnailWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        RasterImageList &list = *w->imlThumbs();
        ASSERT_EQ(list.count(), 120);
        ASSERT_TRUE(waitIdle());
        const int visible = list.visibleColumns() * list.visibleRows();
        ASSERT_GT(visible, 0);
        EXPECT_EQ(loadedOf(*view), range(1, visible));

        list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + 3 * list.cellSize().height());
        ASSERT_TRUE(waitIdle());
        // An index counts from 0 and a page from 1. With first at 6 and eight items in view, last
        // is 14 and pages 7 to 14 must be loaded.
        const int first = list.firstVisibleIndex();
        const int last = std::min(120, first + list.visibleColumns() * list.visibleRows());
        const QList<int> loaded = loadedOf(*view);
        for (int p = first + 1; p <= last; ++p)
            EXPECT_TRUE(loaded.contains(p)) << p;
        // The last page lies far below the view, so its absence shows that scrolling does not load
        // the whole document.
        EXPECT_FALSE(loaded.contains(120));

        EXPECT_EQ(view->Page(), 1);
        EXPECT_TRUE(pageChanges.isEmpty());

        // A real page thumbnail: dark type on a white page.
        const QImage thumb = list.itemBitmap(first);
        int dark = 0;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x)
                dark += qGray(thumb.pixel(x, y)) < 128;
        // More than 20 dark pixels rules out a blank placeholder, and less than half the area
        // rules out a black or inverted page.
        EXPECT_GT(dark, 20);
        EXPECT_LT(dark, thumb.width() * thumb.height() / 2);
    }

    TEST_F(ThumbnailRoadTest, PickingALoadedThumbnailMakesItsPageCurrent)
    {
        dlgThumbs *w = openLongDocument();
        ASSERT_NE(w, nullptr);
        QSignalSpy pageChanges(view.get(), &ImageView::PageChanged);
        // 0 is the value of a placeholder and must change nothing. The single page change counted
        // at the end belongs to page 3 alone.
        Q_EMIT w->ItemSelected(0);
        EXPECT_EQ(view->Page(), 1);
        Q_EMIT w->ItemSelected(3);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(view->Page(), 3);
        ASSERT_EQ(pageChanges.size(), 1);
    }

    // Larger and Smaller redraw every thumbnail at the new size, whatever size it arrived at, and
    // the item keeps the page's shape through any number of steps; each thumbnail keeps about as
    // many bytes as a default-size one (500 of those near 15 MB).
    TEST_F(ThumbnailRoadTest, SizeStepsRedrawEveryThumbnailAtTheCurrentSizeWithoutDrift)
    {
        dlgThumbs *w = openLongDocument();
        ASSERT_NE(w, nullptr);
        RasterImageList &list = *w->imlThumbs();
        ASSERT_EQ(QSize(list.itemWidth(), list.itemHeight()), QSize(150, 194));
        const QList<int> atDefault = loadedOf(*view);
        ASSERT_FALSE(atDefault.isEmpty());
        // The limit is 15,728,640 / 500 = 31,457 bytes. A 150 × 194 bitmap at one byte a pixel
        // needs about 29,100, while at four bytes it would need 116,400.
        for (int page : atDefault)
            EXPECT_LE(list.itemBitmap(page - 1).sizeInBytes(), 15 * 1024 * 1024 / 500) << page;

        // Smaller brings in more pages at 100; Larger then shows old and new ones alike.
        for (int i = 0; i < 5; ++i)
            clickWindowButton(*w, "SMALL");
        ASSERT_TRUE(waitIdle());
        const QList<int> atSmaller = loadedOf(*view);
        ASSERT_GT(atSmaller.size(), atDefault.size());
        for (int i = 0; i < 7; ++i)
            clickWindowButton(*w, "LARGE");
        ASSERT_TRUE(waitIdle());
        // Each click moves the width by 10: five steps down from 150 give 100, and seven up give
        // 170.
        ASSERT_EQ(list.itemWidth(), 170);
        // One page loaded at width 150 and one that came in at 100; both have to fill an item 170
        // wide.
        for (int page : {atDefault.first(), atSmaller.last()}) {
            SCOPED_TRACE(page);
            list.scrollTo(list.model()->index(page - 1, 0));
            QCoreApplication::processEvents();
            // Within the rounding of a bitmap reduced to whole pixels, then scaled again.
            const QRect drawn = drawnBitmap(list, page - 1);
            EXPECT_NEAR(drawn.width(), list.itemWidth(), 3);
            EXPECT_NEAR(drawn.height(), list.itemHeight(), 3);
        }

        // Down to the smallest steps and back: every size keeps the page's shape.
        for (const char *key : {"SMALL", "LARGE"}) {
            for (int i = 0; i < 16; ++i) {
                clickWindowButton(*w, key);
                SCOPED_TRACE(list.itemWidth());
                // The height must come from the page's own shape and not from the previous height.
                // At width 10 it rounds to 13; taking 13 / 10 as the shape on the way back would
                // give 221 at width 170 instead of 220.
                EXPECT_EQ(list.itemHeight(), std::lround(list.itemWidth() * kPageAspect));
            }
        }
        EXPECT_EQ(QSize(list.itemWidth(), list.itemHeight()), QSize(170, 220));
        ASSERT_TRUE(waitIdle());
    }

    // Thumbnails arriving while the user has scrolled (to a half-visible top row) leave the list
    // where the user put it.
    TEST_F(ThumbnailRoadTest, ArrivingThumbnailsKeepTheUsersScrollPlace)
    {
        dlgThumbs *w = openLongDocument();
        ASSERT_NE(w, nullptr);
        RasterImageList &list = *w->imlThumbs();
        QScrollBar &bar = *list.verticalScrollBar();
        const int row = list.cellSize().height();
        // Two and a half, four and a half, and one and a half rows down, so the top row is cut in
        // half each time.
        for (int place : {row * 5 / 2, row * 9 / 2, row * 3 / 2}) {
            SCOPED_TRACE(place);
            const int loadedBefore = int(loadedOf(*view).size());
            bar.setValue(place);
            // A scroll bar clamps what it is given, so this makes sure the place was really
            // reached before arrivals are watched.
            ASSERT_EQ(bar.value(), place);
            ASSERT_TRUE(waitIdle());
            // Only the first two places must bring in new pages. The last lies higher up, where
            // the thumbnails may already be loaded.
            if (place > row * 2) {
                EXPECT_GT(loadedOf(*view).size(), loadedBefore) << "no thumbnails arrived";
            }
            EXPECT_EQ(bar.value(), place);
        }
    }

    struct PickKeyCase {
        const char *name;
        Qt::Key key;
        int item;
    };

    class ThumbnailPickKeyTest : public ThumbnailRoadTest, public ::testing::WithParamInterface<PickKeyCase>
    {
    };

    TEST_P(ThumbnailPickKeyTest, KeyOnTheCurrentThumbnailPicksItsPage)
    {
        const PickKeyCase &c = GetParam();
        dlgThumbs *w = openLongDocument();
        ASSERT_NE(w, nullptr);
        RasterImageList &list = *w->imlThumbs();
        list.setFocus();
        // The item is already loaded, so its value is its page number; a placeholder would report
        // 0. No case uses item 0, since page 1 is current from the start and a pick of it would
        // prove nothing.
        list.setCurrentIndex(list.model()->index(c.item, 0));
        QTest::keyClick(&list, c.key);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(view->Page(), c.item + 1);
        EXPECT_TRUE(list.isItemSelected(c.item));
    }

    // The names become part of the test names, where only letters, digits and underscores may be
    // used.
    INSTANTIATE_TEST_SUITE_P(Table,
        ThumbnailPickKeyTest,
        ::testing::Values(PickKeyCase {"return_key", Qt::Key_Return, 2},
            PickKeyCase {"keypad_enter", Qt::Key_Enter, 3},
            PickKeyCase {"space", Qt::Key_Space, 1}),
        [](const ::testing::TestParamInfo<PickKeyCase> &row) { return std::string(row.param.name); });

    // A size factor stored far beyond any screen still lets the window open, and fill.
    TEST_F(ThumbnailRoadTest, AHugeStoredSizeFactorStillOpensTheWindow)
    {
        // Saved before the window exists, because a window takes its size factor from the settings
        // when it is made.
        SettingsStore().save(
            AppInfo::title(), QStringLiteral("dlgThumbs."), QStringLiteral("ItemSizeFactor"), QStringLiteral("100000"));
        dlgThumbs *w = openLongDocument();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->imlThumbs()->itemWidth(), dlgThumbs::kMaxItemSizeFactor);
        const QList<int> loaded = loadedOf(*view);
        ASSERT_FALSE(loaded.isEmpty());
        EXPECT_EQ(loaded.first(), 1);
    }

    TEST_F(ThumbnailRoadTest, AMinimisedWindowComesBackOnThumbs)
    {
        dlgThumbs *w = openLongDocument();
        ASSERT_NE(w, nullptr);
        w->showMinimized();
        ASSERT_TRUE(w->isMinimized());
        clickThumbs();
        EXPECT_TRUE(w->isVisible());
        // Qt counts a minimised window as visible, so isVisible alone would pass even if the
        // button had done nothing.
        EXPECT_FALSE(w->isMinimized());
        EXPECT_EQ(w->imlThumbs()->count(), 120);
    }

} // namespace
} // namespace scrivio
