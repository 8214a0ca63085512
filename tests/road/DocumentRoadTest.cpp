#include "RasterView.h"
#include "RoadFixture.h"
#include "WaitUntil.h"
#include "clsRC4.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    QString text(const char *latin1)
    {
        return QString::fromLatin1(latin1);
    }

    QSet<QString> asSet(const QStringList &list)
    {
        return QSet<QString>(list.begin(), list.end());
    }

    const QString kDot = QString(QChar(0x00B7));

    class DocumentRoad : public RoadFixture
    {
    };

    // A fresh control makes the initial contact once, waits for it, then asks for the page count
    // and the first page; the next document goes without a contact, and the first document's
    // page file goes with the first document.
    TEST_F(DocumentRoad, ContactOnceThenCountAndPageForEachDocument)
    {
        startServer();
        auto view = makeControl();

        // Document 0 only clears and takes the address: nothing is sent.
        EXPECT_EQ(view->LoadDocumentByDocID(0, 1, engineUrl()), 0);
        EXPECT_EQ(view->EngineAddress(), engineUrl());
        EXPECT_TRUE(serverRequests().isEmpty());

        EXPECT_EQ(view->LoadDocumentByDocID(4711, 0, QString()), 0);
        ASSERT_TRUE(waitIdle(*view));
        QStringList requests = serverRequests();
        ASSERT_EQ(requests.size(), 3) << requests.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(requests[0], text("IC"));
        EXPECT_EQ(asSet(requests.mid(1)), asSet({text("PC 4711"), text("GP 4711 1")}));
        EXPECT_EQ(view->DocID(), 4711);
        EXPECT_EQ(view->PageCount(), 5);
        EXPECT_EQ(view->Page(), 1);
        // The page went through the descrambler and the decoder into the view.
        EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
        const QStringList firstPaths = pagePaths(*view);
        ASSERT_GE(firstPaths.size(), 2);
        EXPECT_TRUE(QFile::exists(firstPaths[1]));

        // PageNum -3 loads page 3; no second contact.
        EXPECT_EQ(view->LoadDocumentByDocID(4712, -3, QString()), 0);
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(asSet(serverRequests().mid(3)), asSet({text("PC 4712"), text("GP 4712 3")}));
        EXPECT_EQ(view->Page(), 3);
        EXPECT_EQ(view->PageCount(), 3);
        EXPECT_FALSE(QFile::exists(firstPaths[1]));
        EXPECT_EQ(pageFolderFiles(*view).size(), 1);

        // The documented lines, in the order the road takes.
        const QString log = controlLog();
        const QStringList ordered = {text("LoadDocumentByDocID - 4711"),
            text("Initial Contact Request: ") + engineUrl() + text("?IC") + kDot + text("********") + kDot,
            text("Vuro::AsyncReadComplete reports IC, 6, "),
            text("Vuro::AsyncReadComplete processing status code EndDownloadData"),
            text("Processing IC Resp: '"),
            text("     InitialContact: OK"),
            text("PageCount Requested for DocID 4711: "),
            text("Fetching Page from Server"),
            text("     Name: GP") + kDot + text("4711") + kDot + text("1"),
            text("     Reqeust: ") + engineUrl() + text("?"),
            text("     ->Data is for the current document."),
            text("Vuro::AsyncReadComplete successful"),
            text("LoadDocumentByDocID - 4712")};
        qsizetype at = 0;
        for (const QString &line : ordered) {
            const qsizetype found = log.indexOf(line, at);
            EXPECT_GE(found, 0) << "missing after position " << at << ": " << line.toStdString();
            if (found >= 0)
                at = found;
        }
        EXPECT_EQ(log.count(text("InitialContact: OK")), 1);
        EXPECT_TRUE(log.contains(text("Processing PC Resp: ")));
        EXPECT_TRUE(log.contains(text("Processing GP Resp: ") + firstPaths[1]));

        // Neither the key nor its hex form is ever written.
        clsRC4 rc4;
        EXPECT_FALSE(log.contains(defaultKey()));
        EXPECT_FALSE(log.contains(rc4.EnHex(defaultKey()), Qt::CaseInsensitive));
    }

    // The downloads of a document the host has since replaced are cancelled with it: they change
    // nothing, and no page file of theirs is kept.
    TEST_F(DocumentRoad, AnswersForAReplacedDocumentAreCancelled)
    {
        startServer({text("--fault-delay=1500:12")});
        auto view = makeControl();
        view->setEngineAddress(engineUrl());
        EXPECT_EQ(view->LoadDocumentByDocID(12, 1, QString()), 0);
        EXPECT_EQ(view->LoadDocumentByDocID(13, 2, QString()), 0);
        ASSERT_TRUE(waitIdle(*view));

        EXPECT_EQ(view->DocID(), 13);
        EXPECT_EQ(view->Page(), 2);
        EXPECT_EQ(view->PageCount(), 2);
        EXPECT_TRUE(controlLogLines(text("returned data was for DocID 12")).isEmpty());
        const QStringList paths = pagePaths(*view);
        ASSERT_EQ(paths.size(), 3);
        EXPECT_TRUE(paths[1].isEmpty());
        EXPECT_EQ(pageFolderFiles(*view), QStringList {QFileInfo(paths[2]).fileName()});
    }

    // The cancel button ends a hanging initial contact; the load gives up without a box, and the
    // host can read why.
    TEST_F(DocumentRoad, CancelDuringInitialContactEndsTheLoadQuietly)
    {
        startServer({text("--fault-delay=600000:ic")});
        auto view = makeControl();
        bool cancelEnabled = false;
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, view.get(), [&] {
            // The user clicks once the contact is pending and the server is holding it.
            if (!pending(*view).contains(text("IC")) || !serverRequests().contains(text("IC")))
                return;
            clicker.stop();
            cancelEnabled = view->commandAction(text("CANCEL"))->isEnabled();
            inside(view).tlbImage_ButtonClick(text("CANCEL"));
        });
        clicker.start(10);

        EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), 0);
        EXPECT_TRUE(cancelEnabled);
        EXPECT_TRUE(pending(*view).isEmpty());
        EXPECT_EQ(view->PageCount(), 0);
        EXPECT_EQ(serverRequests(), QStringList {text("IC")});
        EXPECT_TRUE(prompter.boxes().isEmpty());
        EXPECT_FALSE(inside(view).automationState().value(text("mInitialContact")).toBool());
        EXPECT_EQ(controlLogLines(text("**>>>CancelDownloads CANCELLED REQUEST: IC<<<**")).size(), 1);
        EXPECT_EQ(controlLogLines(text("     InitialContact: Cancelled")).size(), 1);

        QVariant number, source, description;
        view->GetLastError(number, source, description);
        EXPECT_EQ(number.toInt(), 1);
        EXPECT_EQ(description.toString(), text("Initial Contact failed or was cancelled."));
        EXPECT_TRUE(source.toString().endsWith(text("ScrivioInet.ImageView.DoInitialContact")));
    }

    // The end of the control can come while the initial contact waits (a container closing):
    // the wait ends, the load returns, and the page folder goes with the control.
    TEST_F(DocumentRoad, EndOfControlDuringInitialContact)
    {
        startServer({text("--fault-delay=600000:ic")});
        auto view = makeControl();
        const QString folder = inside(view).automationState().value(text("pageFolder")).toString();
        ASSERT_TRUE(QFileInfo(folder).isDir());
        QTimer ender;
        QObject::connect(&ender, &QTimer::timeout, view.get(), [&] {
            if (!pending(*view).contains(text("IC")) || !serverRequests().contains(text("IC")))
                return;
            ender.stop();
            view->Terminate();
        });
        ender.start(10);

        EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), 0);
        EXPECT_TRUE(view->isTerminated());
        EXPECT_EQ(view->DocID(), 0);
        view.reset();
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(serverRequests(), QStringList {text("IC")});
    }

    // Five nexts within the fetch delay fetch only the page reached; cached pages are shown at
    // once; a page on its way is not asked for a second time.
    TEST_F(DocumentRoad, NavigationFetchesOnlyWhatIsNeeded)
    {
        startServer({text("--fault-delay=800:4711:3")});
        auto view = makeControl();
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));
        qsizetype seen = serverRequests().size();

        for (int i = 0; i < 5; ++i)
            inside(view).tlbImage_ButtonClick(text("PAGENEXT"));
        EXPECT_EQ(view->Page(), 5);
        EXPECT_FALSE(view->isIdle());
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(serverRequestsFrom(seen), QStringList {text("GP 4711 5")});
        seen = serverRequests().size();

        // Cached pages are shown at once, also by the delayed commands: nothing sent, no timer.
        view->setPage(1);
        EXPECT_TRUE(view->isIdle());
        inside(view).tlbImage_ButtonClick(text("PAGENEXT"));
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(serverRequestsFrom(seen), QStringList {text("GP 4711 2")});
        seen = serverRequests().size();
        inside(view).tlbImage_ButtonClick(text("PAGEPREV"));
        EXPECT_TRUE(view->isIdle());
        EXPECT_EQ(view->Page(), 1);
        EXPECT_EQ(controlLogLines(text("  ->Page was cached @ ")).size(), 2);

        // Page 3 is slow: asking again while it is on its way sends nothing.
        view->setPage(3);
        view->setPage(3);
        EXPECT_EQ(pending(*view).size(), 1);
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(serverRequestsFrom(seen), QStringList {text("GP 4711 3")});
        EXPECT_EQ(view->Page(), 3);
        EXPECT_TRUE(QFile::exists(pagePaths(*view).value(3)));

        // Beyond the count the last page is loaded.
        view->setPage(9);
        EXPECT_EQ(view->Page(), 5);
    }

    // The go-to dialog: cancelled it changes nothing; confirmed it loads its page at once.
    TEST_F(DocumentRoad, GoToPageDialog)
    {
        startServer();
        auto view = makeControl();
        view->LoadDocumentByDocID(4711, 2, engineUrl());
        ASSERT_TRUE(waitIdle(*view));
        const qsizetype seen = serverRequests().size();

        dialogs.queue(text("dlgGotoPage"), {}, text("cmdCancel"));
        inside(view).tlbImage_ButtonClick(text("PAGEGOTO"));
        EXPECT_EQ(view->Page(), 2);
        EXPECT_TRUE(view->isIdle());

        dialogs.queue(text("dlgGotoPage"), {{text("txtPageNumber"), text("4")}}, text("cmdOK"));
        inside(view).tlbImage_ButtonClick(text("PAGEGOTO"));
        EXPECT_EQ(view->Page(), 4);
        const QString dot = QString(QChar(0x00B7));
        EXPECT_EQ(pending(*view), QStringList {text("GP") + dot + text("4711") + dot + text("4")});
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(serverRequestsFrom(seen), QStringList {text("GP 4711 4")});

        ASSERT_EQ(dialogs.shown().size(), 2);
        EXPECT_EQ(dialogs.shown()[0].texts.value(text("txtPageNumber")), text("2"));
        EXPECT_EQ(dialogs.unexpected(), 0);
    }

    // Page files live in a private folder while the document is open and are gone after Clear
    // and after the end of the control.
    TEST_F(DocumentRoad, PageFilesLiveOnlyWhileTheDocumentIsOpen)
    {
        startServer();
        auto view = makeControl();
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));
        view->setPage(2);
        ASSERT_TRUE(waitIdle(*view));

        const QString folder = inside(view).automationState().value(text("pageFolder")).toString();
        EXPECT_EQ(QFileInfo(folder).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser | QFileDevice::ExeUser);
        const QStringList paths = pagePaths(*view);
        ASSERT_EQ(paths.size(), 3);
        for (const QString &path : paths.mid(1)) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
            EXPECT_EQ(QFileInfo(path).permissions(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }

        QSignalSpy changed(view.get(), &ImageView::PageChanged);
        EXPECT_EQ(view->Clear(), 0);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed[0], (QVariantList {0, 0}));
        EXPECT_TRUE(pageFolderFiles(*view).isEmpty());
        EXPECT_EQ(controlLogLines(text("   -->removing temp file ")).size(), 2);
        EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());

        view->LoadDocumentByDocID(4712, 1, QString());
        ASSERT_TRUE(waitIdle(*view));
        ASSERT_EQ(pageFolderFiles(*view).size(), 1);
        view->Terminate();
        EXPECT_FALSE(QFileInfo::exists(folder));
    }

    // A page waiting out the fetch delay belongs to its document: neither Clear nor the next
    // document lets the tick fetch it. The delay is long, so a surviving tick keeps the control busy.
    TEST_F(DocumentRoad, FetchDelayEndsWithItsDocument)
    {
        startServer();
        const struct {
            const char *name;
            bool loadNext; // false: Clear alone
        } cases[] = {{"Clear", false}, {"next document", true}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            auto view = makeControl();
            view->setFetchDelay(600000);
            view->LoadDocumentByDocID(4711, 1, engineUrl());
            ASSERT_TRUE(waitIdle(*view));
            inside(view).tlbImage_ButtonClick(text("PAGENEXT"));
            ASSERT_FALSE(view->isIdle());
            const qsizetype seen = serverRequests().size();
            if (c.loadNext) {
                EXPECT_EQ(view->LoadDocumentByDocID(4712, 2, QString()), 0);
                ASSERT_TRUE(waitIdle(*view));
                EXPECT_EQ(asSet(serverRequestsFrom(seen)), asSet({text("PC 4712"), text("GP 4712 2")}));
                EXPECT_EQ(view->Page(), 2);
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            } else {
                EXPECT_EQ(view->Clear(), 0);
                EXPECT_TRUE(view->isIdle());
                EXPECT_TRUE(serverRequestsFrom(seen).isEmpty());
            }
            EXPECT_TRUE(prompter.boxes().isEmpty());
            view->Terminate();
        }
    }

    // The same document loaded again while its first page is on its way: the first download is
    // cancelled with its document, one file arrives, and after Clear the page folder is empty.
    TEST_F(DocumentRoad, SameDocumentAgainWhileItsPageDownloads)
    {
        startServer({text("--fault-delay=1000:4711:1")});
        auto view = makeControl();
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_EQ(pending(*view).size(), 2);
        view->LoadDocumentByDocID(4711, 1, QString());
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
        const QStringList paths = pagePaths(*view);
        ASSERT_GE(paths.size(), 2);
        EXPECT_EQ(pageFolderFiles(*view), QStringList {QFileInfo(paths[1]).fileName()});
        EXPECT_EQ(view->Clear(), 0);
        EXPECT_TRUE(pageFolderFiles(*view).isEmpty());
        EXPECT_TRUE(prompter.boxes().isEmpty());
    }

    // A host call made while a load waits for its initial contact supersedes that load: one
    // contact, then only what the last call asked for, and no box.
    TEST_F(DocumentRoad, CallDuringTheContactWinsOnce)
    {
        startServer({text("--fault-delay=1500:ic")});
        const struct {
            const char *name;
            qint32 docId; // 0: the host calls Clear
            QStringList afterContact;
        } cases[] = {
            {"second load", 4712, {text("PC 4712"), text("GP 4712 2")}},
            {"Clear", 0, {}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            auto view = makeControl();
            const qsizetype seen = serverRequests().size();
            bool called = false;
            qint32 result = -1;
            QTimer host;
            QObject::connect(&host, &QTimer::timeout, view.get(), [&] {
                if (called || !pending(*view).contains(text("IC")) || !serverRequestsFrom(seen).contains(text("IC")))
                    return;
                called = true;
                host.stop();
                result = c.docId ? view->LoadDocumentByDocID(c.docId, 2, QString()) : view->Clear();
            });
            host.start(10);

            EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), 0);
            ASSERT_TRUE(called);
            EXPECT_EQ(result, 0);
            ASSERT_TRUE(waitIdle(*view));
            const QStringList requests = serverRequestsFrom(seen);
            ASSERT_FALSE(requests.isEmpty());
            EXPECT_EQ(requests.first(), text("IC"));
            EXPECT_EQ(asSet(requests.mid(1)), asSet(c.afterContact));
            EXPECT_EQ(requests.size(), c.afterContact.size() + 1);
            EXPECT_EQ(view->DocID(), c.docId);
            EXPECT_EQ(view->Page(), c.docId ? 2 : 0);
            EXPECT_EQ(view->PageCount(), c.docId ? 3 : 0);
            EXPECT_EQ(inside(view).rasterView()->raster().hasImage(), c.docId != 0);
            EXPECT_TRUE(inside(view).automationState().value(text("mInitialContact")).toBool());
            EXPECT_TRUE(prompter.boxes().isEmpty());
            view->Terminate();
        }
        EXPECT_EQ(controlLogLines(text("Initial Contact Request: ")).size(), 2);
    }

    // With PrefetchPages N, each page shown brings the next N pages that are neither cached nor on
    // their way into the cache, so Next shows a cached page at once; the shown page stays put and
    // the count bounds what is asked for.
    TEST_F(DocumentRoad, PrefetchFillsTheCacheAheadOfTheShownPage)
    {
        startServer();
        auto view = makeControl();
        view->setPrefetchPages(2);
        QSignalSpy changed(view.get(), &ImageView::PageChanged);
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(asSet(serverRequests()),
            asSet({text("IC"), text("PC 4711"), text("GP 4711 1"), text("GP 4711 2"), text("GP 4711 3")}));
        EXPECT_EQ(view->Page(), 1);
        EXPECT_EQ(changed.last(), (QVariantList {4711, 1}));

        qsizetype seen = serverRequests().size();
        inside(view).tlbImage_ButtonClick(text("PAGENEXT"));
        EXPECT_EQ(view->Page(), 2);
        EXPECT_EQ(controlLogLines(text("  ->Page was cached @ ")).size(), 1);
        EXPECT_EQ(pending(*view), QStringList {text("GP") + kDot + text("4711") + kDot + text("4")});
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(serverRequestsFrom(seen), QStringList {text("GP 4711 4")});

        // Page 5 is the last: nothing beyond the count is asked for.
        seen = serverRequests().size();
        view->setPage(4);
        ASSERT_TRUE(waitIdle(*view));
        view->setPage(5);
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(serverRequestsFrom(seen), QStringList {text("GP 4711 5")});
        EXPECT_EQ(view->Page(), 5);
        EXPECT_EQ(pagePaths(*view).size(), 6);
    }

    // Fetching ahead keeps the fetch-delay and stale-answer rules: nexts within the delay onto a
    // page already on its way send nothing more and show it when it arrives, and nothing asked for
    // a replaced document reaches the cache.
    TEST_F(DocumentRoad, PrefetchKeepsTheDelayAndStaleAnswerRules)
    {
        startServer({text("--fault-delay=2000:4711:3")});
        auto view = makeControl();
        view->setPrefetchPages(2);
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitUntil([&] { return !pagePaths(*view).value(2).isEmpty(); }, 30000));

        QSignalSpy changed(view.get(), &ImageView::PageChanged);
        inside(view).tlbImage_ButtonClick(text("PAGENEXT"));
        inside(view).tlbImage_ButtonClick(text("PAGENEXT"));
        EXPECT_EQ(view->Page(), 3);
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(view->Page(), 3);
        ASSERT_EQ(changed.size(), 2); // page 2 from the cache, page 3 once, when it arrived
        EXPECT_EQ(changed.last(), (QVariantList {4711, 3}));
        QStringList requests = serverRequests();
        requests.sort();
        EXPECT_EQ(requests,
            QStringList({text("GP 4711 1"),
                text("GP 4711 2"),
                text("GP 4711 3"),
                text("GP 4711 4"),
                text("GP 4711 5"),
                text("IC"),
                text("PC 4711")}));

        // Page 3 of the reloaded document is on its way when the host replaces the document.
        view->LoadDocumentByDocID(4711, 1, QString());
        ASSERT_TRUE(waitUntil([&] { return !pagePaths(*view).value(1).isEmpty(); }, 30000));
        view->LoadDocumentByDocID(4712, 1, QString());
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(view->DocID(), 4712);
        EXPECT_EQ(view->Page(), 1);
        // Only the three pages of 4712 are in the cache: nothing of 4711 came in after it went.
        EXPECT_TRUE(pending(*view).isEmpty());
        EXPECT_EQ(pageFolderFiles(*view).size(), 3);
    }

} // namespace

} // namespace scrivio::test
