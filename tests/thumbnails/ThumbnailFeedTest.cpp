#include "ThumbnailFeed.h"

#include "Prompter.h"
#include "RasterImageList.h"
#include "TempConfigHome.h"
#include "ThumbnailHost.h"
#include "WaitUntil.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cUtilities.h"
#include "dlgThumbs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    // The control's side of one open document as the feed sees it: page files in a temp folder,
    // and LoadPage's road for a page (flag set from the request; a held page is displayed at once,
    // a thumbnail one through the feed; a missing one is recorded as a download).
    class DocumentHost : public ThumbnailHost
    {
    public:
        explicit DocumentHost(qint32 docID)
            : mDocID(docID)
        {
            // Gives the decoder the same error object that thumbErrors returns, so a test can read
            // a decode failure from errors.
            imaging.setERRR(&errors);
        }

        // Writes page as a PNG of w × h with its top quarter black.
        void holdPage(int page, int w = 85, int h = 140)
        {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(Qt::white);
            for (int y = 0; y < h / 4; ++y)
                for (int x = 0; x < w; ++x)
                    image.setPixel(x, y, qRgb(0, 0, 0));
            const QString path = dir.filePath(QStringLiteral("%1.png").arg(page));
            ASSERT_TRUE(image.save(path, "PNG"));
            holdPath(page, path);
        }
        void holdPath(int page, const QString &path)
        {
            // The list is indexed by page number, so entry 0 stays blank. Holding page 3 in an
            // empty list appends entries 0 to 3 and fills the last; a blank entry means the page
            // is not held.
            while (paths.size() <= page)
                paths.append(QString());
            paths[page] = path;
        }

        qint32 thumbDocID() const override { return mDocID; }
        qint32 thumbPageCount() const override { return pageCount; }
        const QStringList &thumbPagePaths() const override { return paths; }
        QList<bool> &thumbRequests() override { return flags; }
        qint32 thumbEncBytes() const override { return 0; }
        QSize thumbViewBitmapSize() const override { return viewBitmap; }
        qint32 thumbLoadPage(qint16 page, bool, bool forThumbnail) override
        {
            while (flags.size() <= page)
                flags.append(false);
            // Set before the post below, because PostImageToThumbnail clears the flag. Set
            // afterwards, it would mark a page as awaited that had already arrived.
            flags[page] = forThumbnail;
            if (page >= paths.size() || paths.at(page).isEmpty()) {
                // A page not held still returns success, like a started download, and its flag
                // stays up until the page is posted.
                fetched.append(page);
                return 0;
            }
            if (forThumbnail)
                return feed->PostImageToThumbnail(page);
            currentPage = page;
            return 0;
        }
        void thumbPrintPages(QList<qint16> &pages) override { printed = pages; }
        void thumbDebugWrite(const QString &text) override { debug.append(text); }
        cErrObject &thumbErrors() override { return errors; }
        cUtilities *thumbUtilities() override { return &utilities; }
        cLeadImageFunctions *thumbImaging() override { return &imaging; }
        Prompter *thumbPrompter() override { return &prompter; }

        qint32 mDocID;
        qint32 pageCount = 0;
        QStringList paths;
        QList<bool> flags;
        QSize viewBitmap;
        QList<int> fetched;
        QList<qint16> printed;
        QStringList debug;
        int currentPage = 0;
        QTemporaryDir dir;
        cErrObject errors;
        cUtilities utilities;
        cLeadImageFunctions imaging;
        ScriptedPrompter prompter;
        // Filled in by SetUp, since the host has to exist before the feed that takes it.
        ThumbnailFeed *feed = nullptr;
    };

    class FeedTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(config.isValid());
            host.feed = &feed;
        }
        void TearDown() override
        {
            // Unloading comes before the counts, so a box raised on the way out is counted too.
            feed.unload();
            EXPECT_EQ(host.prompter.unexpected(), 0);
            EXPECT_EQ(host.prompter.unused(), 0);
        }
        // The window's load run has asked for its pages and every posted page has been decoded.
        void waitForRequests()
        {
            // Both conditions are needed: the timer stops once the requests are out, while
            // decoding can still be running. A timeout ends only this helper; the test goes on to
            // its own checks.
            ASSERT_TRUE(test::waitUntil([&] { return !feed.isLoadTimerActive() && !feed.isDecoding(); }, 5000));
        }

        // Members are destroyed in reverse order, so the feed goes before its host and the
        // settings folder goes last.
        test::TempConfigHome config;
        DocumentHost host {4711};
        ThumbnailFeed feed {host};
    };

    TEST_F(FeedTest, ShowFillsPlaceholdersShapedLikeThePageInViewThenAsksForVisibleOnes)
    {
        host.pageCount = 5;
        // The items take their shape from this bitmap: 150 × 3300 / 2550 = 194.1, giving the
        // height of 194.
        host.viewBitmap = QSize(2550, 3300);
        host.holdPage(1);
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        dlgThumbs *w = feed.window();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->objectName(), QStringLiteral("fThumbNails"));
        EXPECT_EQ(w->DocID(), 4711);
        RasterImageList &list = *w->imlThumbs();
        ASSERT_EQ(list.count(), 5);
        EXPECT_EQ(list.itemWidth(), 150);
        EXPECT_EQ(list.itemHeight(), 194);
        EXPECT_TRUE(host.debug.contains(QStringLiteral("ShowThumbNails - fThumbNails is Nothing")));
        EXPECT_TRUE(host.debug.contains(QStringLiteral("mDocID=4711")));
        EXPECT_TRUE(feed.isLoadTimerActive());

        waitForRequests();
        // Page 1 was held and filled during its own request; the others went to the server.
        EXPECT_EQ(w->loadedPages(), QList<qint16> {1});
        EXPECT_EQ(host.fetched, (QList<int> {2, 3, 4, 5}));
        // Posting page 1 cleared its flag, while page 3 keeps its own because nothing has arrived
        // for it.
        EXPECT_FALSE(host.flags.at(1));
        EXPECT_TRUE(host.flags.at(3));
        EXPECT_EQ(host.currentPage, 0) << "a thumbnail never becomes the current page";

        // A page arriving later goes to its item.
        host.holdPage(3);
        EXPECT_EQ(feed.PostImageToThumbnail(3), 0);
        waitForRequests();
        EXPECT_EQ(w->loadedPages(), (QList<qint16> {1, 3}));
        EXPECT_FALSE(host.flags.at(3));
        const QJsonObject state = feed.state();
        EXPECT_EQ(state.value(QStringLiteral("items")).toInt(), 5);
        EXPECT_EQ(state.value(QStringLiteral("loaded")).toArray().size(), 2);
    }

    TEST_F(FeedTest, LoadDelayCountsAsWorkOnlyWhileAPlaceholderIsInView)
    {
        host.pageCount = 40;
        for (int page = 1; page <= host.pageCount; ++page)
            host.holdPage(page);
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        EXPECT_TRUE(feed.isLoadPending()) << "the delay will ask for the pages in view";
        waitForRequests();
        dlgThumbs *w = feed.window();
        RasterImageList &list = *w->imlThumbs();
        const qsizetype inView = w->loadedPages().size();
        ASSERT_GT(inView, 0);
        ASSERT_LT(inView, host.pageCount) << "the window should show only some of the items";

        // Every item in view shows its page: a new delay would ask for nothing, whatever lies below.
        w->StartLoadTimer();
        EXPECT_TRUE(feed.isLoadTimerActive());
        EXPECT_FALSE(feed.isLoadPending());

        // Scrolled to the placeholders, the delay (restarted by the scroll) has pages to ask for.
        list.bringIntoView(host.pageCount - 1);
        EXPECT_TRUE(feed.isLoadPending());
        waitForRequests();
        EXPECT_GT(w->loadedPages().size(), inView);
        EXPECT_FALSE(feed.isLoadPending());
    }

    TEST_F(FeedTest, NoPageInViewUsesTheLetterShape)
    {
        host.pageCount = 2;
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        // A default QSize is invalid, so a fixed ratio applies: 150 × 14 / 8.5 = 247.06, giving
        // 247.
        EXPECT_EQ(feed.window()->imlThumbs()->itemHeight(), 247);
    }

    TEST_F(FeedTest, SameDocumentIsShownAgainAsItWasAnotherIsRefilled)
    {
        host.pageCount = 3;
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        waitForRequests();
        dlgThumbs *w = feed.window();
        // CloseMe only hides the window. Its document number stays 4711, so the next
        // ShowThumbNails takes it for the same document and leaves the three items alone.
        w->CloseMe();
        host.fetched.clear();
        host.pageCount = 8;
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->imlThumbs()->count(), 3) << "a later page count does not refill";
        EXPECT_FALSE(feed.isLoadTimerActive());
        EXPECT_TRUE(host.debug.contains(QStringLiteral("ShowThumbNails - fThumbNails is dlgThumbs")));

        // clearWindow sets the window's document number to 0, so the following call finds no match
        // and refills the same window object with eight items.
        feed.clearWindow();
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->DocID(), 0);
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        EXPECT_EQ(feed.window(), w);
        EXPECT_EQ(w->imlThumbs()->count(), 8);
        EXPECT_TRUE(feed.isLoadTimerActive());
    }

    TEST_F(FeedTest, UnreadablePageKeepsItsPlaceholderAndIsAskedForAgain)
    {
        host.pageCount = 5;
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        waitForRequests();
        host.holdPath(4, host.dir.filePath(QStringLiteral("gone.png")));
        host.flags[4] = true;
        // Queued first because the box comes up during PostImageToThumbnail itself.
        host.prompter.queue(Prompter::OK);
        EXPECT_NE(feed.PostImageToThumbnail(4), 0);
        ASSERT_EQ(host.prompter.boxes().size(), 1);
        EXPECT_EQ(host.prompter.boxes().at(0).text, QStringLiteral("An error occurred while decompressing page 4"));
        EXPECT_FALSE(host.flags.at(4));
        EXPECT_TRUE(feed.window()->loadedPages().isEmpty());

        // The next run finds it still a placeholder and asks for it (the box comes again).
        host.prompter.queue(Prompter::OK);
        // Only page 4 has a path, so this run raises one box, matching the one answer queued; the
        // other four pages are noted as downloads again.
        feed.window()->StartLoadTimer();
        waitForRequests();
        EXPECT_EQ(host.prompter.boxes().size(), 2);
    }

    // Pages are decoded off the UI thread: a page that is no image keeps its placeholder with the
    // decode's error on record, and pages decoded for a window cleared meanwhile are dropped.
    TEST_F(FeedTest, DecodedPagesComeBackOnlyToTheDocumentTheyWereAskedFor)
    {
        host.pageCount = 5;
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        waitForRequests();
        const QString junk = host.dir.filePath(QStringLiteral("junk.png"));
        {
            // The inner block closes the file, so its bytes are on disk before the page is posted.
            QFile file(junk);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        host.holdPath(2, junk);
        // The file can be read, so the post succeeds; the failure shows only when the bytes are
        // decoded, and then in the error object and not in a box.
        EXPECT_EQ(feed.PostImageToThumbnail(2), 0);
        waitForRequests();
        EXPECT_TRUE(feed.window()->loadedPages().isEmpty());
        EXPECT_EQ(host.errors.ProcedureName(), QStringLiteral("cLeadImageFunctions.LoadArrayToRaster"));
        EXPECT_EQ(host.prompter.boxes().size(), 0);

        for (int page = 3; page <= 5; ++page) {
            host.holdPage(page);
            EXPECT_EQ(feed.PostImageToThumbnail(page), 0);
        }
        feed.clearWindow();
        // Without this wait the list could look empty merely because the decoded pages were still
        // on their way.
        waitForRequests();
        EXPECT_TRUE(feed.window()->loadedPages().isEmpty());
        EXPECT_EQ(feed.window()->imlThumbs()->count(), 0);
    }

    TEST_F(FeedTest, PageBeyondTheHeldPagesPostsNothing)
    {
        host.pageCount = 5;
        host.holdPage(2);
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        waitForRequests();
        // Nothing has requested page 7, so flags is first made long enough to hold its entry. The
        // held paths end at index 2, so the post clears the flag, returns 0 and adds no item.
        host.flags.resize(8);
        host.flags[7] = true;
        EXPECT_EQ(feed.PostImageToThumbnail(7), 0);
        EXPECT_FALSE(host.flags.at(7));
        EXPECT_EQ(feed.window()->imlThumbs()->count(), 5);
    }

    TEST_F(FeedTest, PickingALoadedThumbnailShowsItsPagePlaceholdersDoNothing)
    {
        host.pageCount = 4;
        host.holdPage(3);
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        // The argument is an item's value: 0 for a placeholder, the page number for a loaded item.
        feed.fThumbNails_ItemSelected(0);
        EXPECT_EQ(host.currentPage, 0);
        feed.fThumbNails_ItemSelected(3);
        EXPECT_EQ(host.currentPage, 3);
        EXPECT_FALSE(host.flags.at(3));
    }

    TEST_F(FeedTest, SelectionGoesToThePrintJob)
    {
        host.pageCount = 5;
        ASSERT_EQ(feed.ShowThumbNails(), 0);
        // Items 1 and 3 are pages 2 and 4. Neither page is held, so the print list comes from
        // positions and not from item values.
        feed.window()->imlThumbs()->setItemSelected(1, true);
        feed.window()->imlThumbs()->setItemSelected(3, true);
        feed.window()->PrintSelectedItems();
        EXPECT_EQ(host.printed, (QList<qint16> {2, 4}));
    }

} // namespace
} // namespace scrivio
