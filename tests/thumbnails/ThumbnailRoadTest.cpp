#include "DocServer.h"
#include "ImageView.h"
#include "Prompter.h"
#include "RasterImageList.h"
#include "SampleMaker.h"
#include "ServerOptions.h"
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
        const QJsonArray loaded = view.automationState()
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
            view->setPrompter(&prompter);
            view->resize(700, 500);
            view->InitProperties();
            view->setNoR(true);
            view->setThumbsAvailable(true);
            view->show();
        }
        void TearDown() override
        {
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
        const int first = list.firstVisibleIndex();
        const int last = std::min(120, first + list.visibleColumns() * list.visibleRows());
        const QList<int> loaded = loadedOf(*view);
        for (int p = first + 1; p <= last; ++p)
            EXPECT_TRUE(loaded.contains(p)) << p;
        EXPECT_FALSE(loaded.contains(120));

        EXPECT_EQ(view->Page(), 1);
        EXPECT_TRUE(pageChanges.isEmpty());

        // A real page thumbnail: dark type on a white page.
        const QImage thumb = list.itemBitmap(first);
        int dark = 0;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x)
                dark += qGray(thumb.pixel(x, y)) < 128;
        EXPECT_GT(dark, 20);
        EXPECT_LT(dark, thumb.width() * thumb.height() / 2);
    }

    TEST_F(ThumbnailRoadTest, PickingALoadedThumbnailMakesItsPageCurrent)
    {
        ASSERT_EQ(view->LoadDocumentByDocID(SampleMaker::kLongDocument, 1, server->engineUrl()), 0);
        ASSERT_TRUE(waitIdle());
        clickThumbs();
        dlgThumbs *w = thumbnailWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitIdle());
        QSignalSpy pageChanges(view.get(), &ImageView::PageChanged);
        Q_EMIT w->ItemSelected(0);
        EXPECT_EQ(view->Page(), 1);
        Q_EMIT w->ItemSelected(3);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(view->Page(), 3);
        ASSERT_EQ(pageChanges.size(), 1);
    }

} // namespace
} // namespace scrivio
