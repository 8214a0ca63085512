#include "LoopbackHttpServer.h"
#include "RasterView.h"
#include "RoadFixture.h"
#include "Windows1252.h"
#include "clsRC4.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    QString text(const char *latin1)
    {
        return QString::fromLatin1(latin1);
    }

    // The server numbers its ER answers carry (object-error base + 2530, + 2552).
    constexpr qint32 kServerFault = qint32(0x80040000u) + 2530;
    constexpr qint32 kWithdrawn = -2147218952;

    // A page request answered with something that is not a page (under 3 KB).
    struct SmallAnswerCase {
        const char *name;
        const char *fault;
        const char *box;
        // The box is followed by clearing the viewer.
        bool clears;
    };

    class SmallPageAnswer : public RoadFixture, public ::testing::WithParamInterface<SmallAnswerCase>
    {
    };

    TEST_P(SmallPageAnswer, IsShownAndNotKeptAsAPage)
    {
        const SmallAnswerCase &c = GetParam();
        startServer({text(c.fault)});
        auto view = makeControl();
        prompter.queue(Prompter::OK);
        EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), 0);
        ASSERT_TRUE(waitIdle(*view));

        ASSERT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(prompter.boxes()[0].text, text(c.box));
        EXPECT_EQ(prompter.boxes()[0].buttons, Prompter::Buttons::OK);
        EXPECT_EQ(view->DocID(), c.clears ? 0 : 4711);
        EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
        EXPECT_TRUE(pagePaths(*view).value(1).isEmpty());
        EXPECT_TRUE(pageFolderFiles(*view).isEmpty());
    }

    INSTANTIATE_TEST_SUITE_P(Faults,
        SmallPageAnswer,
        ::testing::Values(SmallAnswerCase {"Empty", "--fault-empty=4711:1", "No page returned.", true},
            // A text holding the letters "err" is shown as it stands.
            SmallAnswerCase {"ErrorText",
                "--fault-errtext=4711:1",
                "Internal server error: page 1 of document 4711 could not be delivered.",
                true},
            // An enciphered ER answer is processed as a response: the server's own box, then the
            // downloads are cancelled; the document stays.
            SmallAnswerCase {"EncipheredServerError",
                "--fault-error=4711:1",
                "The server has sent the following error:\n-2147218974 DocServer The server failed to answer for page "
                "1 of document 4711.",
                false}),
        [](const ::testing::TestParamInfo<SmallAnswerCase> &row) { return std::string(row.param.name); });

    class ServerAnswer : public RoadFixture
    {
    };

    // Where a page answer stops being read as text: below 3 KB (3,072 bytes) a text holding
    // "err" is shown as it stands; from 3,072 bytes on the answer is a page file, kept and shown
    // even when it is no image (the page display then reports the file).
    TEST_F(ServerAnswer, ThreeKilobytesMakeAPage)
    {
        const QString key = defaultKey();
        const QString dot = QString(QChar(0x00B7));
        for (const int size : {3071, 3072}) {
            SCOPED_TRACE(size);
            QByteArray body("Page server error: ");
            body.append(QByteArray(size - body.size(), '.'));
            LoopbackHttpServer http;
            http.setHandler([&](const LoopbackHttpServer::Request &request) {
                clsRC4 rc4;
                const QString query = QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1));
                LoopbackHttpServer::Response response;
                if (query.startsWith(text("IC")))
                    response.body = Windows1252::fromText(rc4.EncryptString(text("IC") + dot + text("OK"), key, true));
                else if (rc4.DecryptString(query, key, true).startsWith(text("PC")))
                    response.body = Windows1252::fromText(
                        rc4.EncryptString(text("PC") + dot + text("OK") + dot + text("5"), key, true));
                else
                    response.body = body;
                return response;
            });
            prompter.clear();
            prompter.queue(size < 3072 ? Prompter::OK : Prompter::Abort);
            auto view = makeControl();
            view->LoadDocumentByDocID(4711, 1, http.urlText(QStringLiteral("/engine")));
            ASSERT_TRUE(waitIdle(*view));

            ASSERT_EQ(prompter.boxes().size(), 1);
            const ScriptedPrompter::Box &box = prompter.boxes()[0];
            if (size < 3072) {
                EXPECT_EQ(box.text, QString::fromLatin1(body));
                EXPECT_EQ(box.buttons, Prompter::Buttons::OK);
                EXPECT_EQ(view->DocID(), 0);
                EXPECT_TRUE(pageFolderFiles(*view).isEmpty());
            } else {
                const QString path = pagePaths(*view).value(1);
                ASSERT_FALSE(path.isEmpty());
                EXPECT_EQ(QFileInfo(path).size(), 3072);
                EXPECT_EQ(box.buttons, Prompter::Buttons::AbortRetryIgnore);
                EXPECT_TRUE(box.text.endsWith(text("\nmPagePaths(1)='") + path + text("'"))) << box.text.toStdString();
                EXPECT_EQ(view->DocID(), 4711);
            }
            EXPECT_EQ(prompter.unexpected(), 0);
        }
    }

    // Property items of the initial contact change the delimiter and the key; the very next
    // requests are built and read with them, and the key never reaches the log.
    TEST_F(ServerAnswer, ContactItemsChangeDelimiterAndKeyForTheNextRequests)
    {
        const QString newKey = text("Second Key 42");
        startServer({text("--ic-item=CP'DELIMITER'='~'"),
            text("--ic-item=CP'PUBLICKEY'='") + newKey + text("'"),
            text("--ic-item=CP'ENCBYTES'='1640'"),
            text("--ic-item=CP'PRINTCOVERSHEET'='TRUE'"),
            text("--ic-item=CP'SOMETHINGELSE'='x'")});
        auto view = makeControl();
        EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), 0);
        ASSERT_TRUE(waitIdle(*view));

        EXPECT_EQ(view->Delimiter(), text("~"));
        EXPECT_EQ(view->PublicKey(), newKey);
        EXPECT_TRUE(view->PrintCoverSheet());
        EXPECT_EQ(view->PageCount(), 5);
        EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
        EXPECT_EQ(controlLogLines(text("     Property 'DELIMITER' changed to '~'.")).size(), 1);
        EXPECT_EQ(controlLogLines(text("     Property 'PUBLICKEY' changed to '********'.")).size(), 1);
        EXPECT_EQ(controlLogLines(text("Unknown property 'SOMETHINGELSE' changed to 'x'")).size(), 1);
        EXPECT_EQ(controlLogLines(text("     Name: GP~4711~1")).size(), 1);

        // The logged page-count request deciphers under the new key into fields split by "~".
        const QString log = controlLog();
        const QString marker = text("PageCount Requested for DocID 4711: ");
        const qsizetype at = log.indexOf(marker);
        ASSERT_GE(at, 0);
        const QString next = log.mid(at).section(QLatin1Char('\n'), 1, 1);
        const QString hex = next.section(QLatin1Char('?'), 1).trimmed();
        clsRC4 rc4;
        EXPECT_EQ(rc4.DecryptString(hex, newKey, true),
            text("PC~") + view->UserLogin() + text("~") + view->MachineName() + text("~4711"));
        EXPECT_FALSE(log.contains(newKey));
        EXPECT_FALSE(log.contains(rc4.EnHex(newKey), Qt::CaseInsensitive));
    }

    // The other server-settable properties, from both answers, each through its own put and
    // conversion; EncBytes takes effect for the page that follows the contact.
    TEST_F(ServerAnswer, ServerSetsTheControlProperties)
    {
        startServer({text("--enc-bytes=2000"),
            text("--ic-item=CP'ENCBYTES'='2000'"),
            text("--pc-item=CP'PRINTCOVERSHEET'='true'"),
            text("--pc-item=CP'printusername'='J. Smith'"),
            text("--pc-item=CP'PRINTITEMDESC'='Deed 17'"),
            text("--pc-item=CP'PRINTFEE'='0.50'"),
            text("--pc-item=CP'PRINTCAPTION'='Certified copy'"),
            text("--pc-item=CP'PRINTPAGENUMS'='0'"),
            text("--pc-item=CP'PRINTIMAGEDESC'='Scan'")});
        auto view = makeControl();
        view->setPrintPageNums(true);
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_EQ(view->EncBytes(), 2000);
        EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
        EXPECT_TRUE(view->PrintCoverSheet());
        EXPECT_EQ(view->PrintUserName(), text("J. Smith"));
        EXPECT_EQ(view->PrintItemDesc(), text("Deed 17"));
        EXPECT_EQ(view->PrintFee(), text("0.50"));
        EXPECT_EQ(view->PrintCaption(), text("Certified copy"));
        EXPECT_FALSE(view->PrintPageNums());
        EXPECT_EQ(view->PrintImageDesc(), text("Scan"));
        EXPECT_EQ(controlLogLines(text("     Property 'printusername' changed to 'J. Smith'.")).size(), 1);
    }

    // The server's "withdrawn" number in a page-count answer clears the viewer after its message.
    TEST_F(ServerAnswer, WithdrawnDocumentInPageCountClearsTheViewer)
    {
        startServer({text("--fault-special=4711:pc")});
        auto view = makeControl();
        prompter.queue(Prompter::OK);
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));

        ASSERT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(prompter.boxes()[0].text,
            text("The server has sent the following error:\n") + QString::number(kWithdrawn)
                + text(" DocServer The document has been withdrawn."));
        EXPECT_EQ(view->DocID(), 0);
        EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
        EXPECT_TRUE(pageFolderFiles(*view).isEmpty());
    }

    // Any other server number in a page-count answer is raised: Retry processes the answer
    // again (the server's box comes again), Cancel ends; the document stays.
    TEST_F(ServerAnswer, OtherServerErrorInPageCountOffersRetry)
    {
        startServer({text("--fault-error=4711:pc")});
        auto view = makeControl();
        prompter.queue({Prompter::OK, Prompter::Retry, Prompter::OK, Prompter::Cancel});
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));

        const QList<ScriptedPrompter::Box> &boxes = prompter.boxes();
        ASSERT_EQ(boxes.size(), 4);
        const QString serverBox = text("The server has sent the following error:\n") + QString::number(kServerFault)
            + text(" DocServer The server failed to answer for document 4711.");
        EXPECT_EQ(boxes[0].text, serverBox);
        EXPECT_EQ(boxes[2].text, serverBox);
        for (int i : {1, 3}) {
            EXPECT_EQ(boxes[i].buttons, Prompter::Buttons::RetryCancel);
            EXPECT_TRUE(boxes[i].text.contains(QString::number(kServerFault)));
            EXPECT_TRUE(boxes[i].text.contains(text("The server failed to answer for document 4711.")));
        }
        EXPECT_EQ(view->DocID(), 4711);
        EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 0);
        EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
    }

} // namespace

} // namespace scrivio::test
