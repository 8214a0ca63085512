/*
 * Checks how a load behaves when the connection is refused or a page download breaks off, and what
 * exactly the control sends. The failures are judged by the boxes, the log lines and the state
 * left in the control. For the sent requests a hand-written HTTP server takes the place of the
 * document server, because its handler can leave requests unanswered while the test reads them.
 */
#include "LoopbackHttpServer.h"
#include "RasterView.h"
#include "RoadFixture.h"
#include "WaitUntil.h"
#include "Windows1252.h"
#include "clsRC4.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    QString text(const char *latin1)
    {
        return QString::fromLatin1(latin1);
    }

    class TransportFailure : public RoadFixture
    {
    };

    // Nobody listens: the contact fails, the user is told, the viewer is cleared, and the load
    // gives up without a second box.
    TEST_F(TransportFailure, RefusedConnectionTellsTheUserAndClears)
    {
        auto view = makeControl();
        // The fixture's server is not started here; the address points at a closed port.
        const QString address = QStringLiteral("http://127.0.0.1:%1/engine").arg(LoopbackHttpServer::closedPort());
        // The answer must be queued before the load, because the box comes up while the load is
        // still running.
        prompter.queue(Prompter::OK);
        // The result is 0 although the contact failed: the failure is reported by the box, not by
        // the return value.
        EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, address), 0);

        ASSERT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(prompter.boxes()[0].text,
            text("Unable to reach the image server.\nPlease check your connection to the internet and try again."));
        EXPECT_EQ(view->DocID(), 0);
        EXPECT_TRUE(view->isIdle());
        // Counting exactly one line each shows that the failure was handled once.
        EXPECT_EQ(controlLogLines(text("     InitialContact: Cancelled")).size(), 1);
        EXPECT_EQ(controlLogLines(text("Vuro.AsyncReadComplete returned an ERROR")).size(), 1);
        EXPECT_EQ(controlLogLines(text("     PropertyName = IC")).size(), 1);
        EXPECT_EQ(controlLogLines(text("     StatusCode = 0")).size(), 1);
        EXPECT_EQ(controlLogLines(text("     AsyncType = 2")).size(), 1);
        EXPECT_EQ(controlLogLines(text("Vuro::AsyncReadComplete processing status code Error")).size(), 1);
    }

    // A failure outside the reaction table gets Abort/Retry/Ignore: Retry reads the failed
    // download again, Ignore goes on to the end of the completion, Abort ends it there.
    struct DropCase {
        const char *name;
        // One box is expected per answer, in this order.
        std::vector<int> answers;
        bool endsSuccessfully;
    };

    class DroppedPage : public RoadFixture, public ::testing::WithParamInterface<DropCase>
    {
    };

    // Three downloads complete in this load: the contact, the page count and page 1, and only the
    // last is dropped. Retry meets the same failure and so brings a second box.
    TEST_P(DroppedPage, OffersAbortRetryIgnore)
    {
        const DropCase &c = GetParam();
        startServer({text("--fault-drop=4711:1")});
        auto view = makeControl();
        for (int answer : c.answers)
            prompter.queue(answer);
        view->LoadDocumentByDocID(4711, 1, engineUrl());
        ASSERT_TRUE(waitIdle(*view));

        ASSERT_EQ(prompter.boxes().size(), qsizetype(c.answers.size()));
        for (const ScriptedPrompter::Box &box : prompter.boxes())
            EXPECT_EQ(box.buttons, Prompter::Buttons::AbortRetryIgnore);
        // The page request's completion is the only one that fails.
        const qsizetype successes = controlLogLines(text("Vuro::AsyncReadComplete successful")).size();
        // Contact and page count give two successes. Ignore lets the failed page run to the end of
        // its completion, which logs a third; Abort stops before that line, and a Retry adds none.
        EXPECT_EQ(successes, c.endsSuccessfully ? 3 : 2);
        // Losing a page leaves the document and its page count in place; only the page's path
        // stays empty.
        EXPECT_EQ(view->DocID(), 4711);
        EXPECT_EQ(view->PageCount(), 5);
        EXPECT_TRUE(pagePaths(*view).value(1).isEmpty());
    }

    INSTANTIATE_TEST_SUITE_P(Answers,
        DroppedPage,
        ::testing::Values(DropCase {"RetryThenIgnore", {Prompter::Retry, Prompter::Ignore}, true},
            DropCase {"Abort", {Prompter::Abort}, false}),
        [](const ::testing::TestParamInfo<DropCase> &row) { return std::string(row.param.name); });

    // What reaches the wire: the initial contact with its delimiter as %B7 and nothing else
    // escaped or changed, its fields as the protocol builds them; the page count as plain hex.
    TEST_F(TransportFailure, RequestsTravelAsBuilt)
    {
        // Declared before the server because the handler refers to it, and the server before the
        // control, so the control is destroyed first.
        const QString key = defaultKey();
        LoopbackHttpServer http;
        ASSERT_TRUE(http.isListening());
        http.setHandler([&](const LoopbackHttpServer::Request &request) {
            LoopbackHttpServer::Response response;
            if (request.target.startsWith("/engine?IC")) {
                clsRC4 rc4;
                const QString answer = text("IC") + QChar(0x00B7) + text("OK");
                // The answer has to be enciphered with the key the control holds, or it could not
                // be read as an OK.
                response.body = Windows1252::fromText(rc4.EncryptString(answer, key, true));
            } else {
                // Page count and page requests stay open, so no answer can set off further
                // requests and the count rests at three.
                response.hold = true;
            }
            return response;
        });
        auto view = makeControl();
        view->LoadDocumentByDocID(4711, 1, http.urlText(QStringLiteral("/engine")));
        // Waiting for idle would not work here, since two downloads never finish.
        ASSERT_TRUE(waitUntil([&] { return http.requests().size() == 3; }));

        const QByteArray contact = http.requests()[0].target;
        // The anchors and the two hex groups leave room for no other character, so an extra escape
        // or field fails the match.
        const QRegularExpression form(text("^/engine\\?IC%B7([0-9A-F]+)%B7([0-9A-F]+)$"));
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(contact));
        ASSERT_TRUE(match.hasMatch()) << contact.toStdString();
        clsRC4 rc4;
        // The first group is the key itself in hex; the second is enciphered with that key.
        EXPECT_EQ(match.captured(1), rc4.EnHex(key));
        const QString dot = QString(QChar(0x00B7));
        EXPECT_EQ(rc4.DecryptString(match.captured(2), key, true),
            QStringList({view->UserLogin(), view->MachineName(), text("ScrivioInet2"), text("2"), text("2"), text("6")})
                .join(dot));

        const QRegularExpression plainHex(text("^/engine\\?[0-9A-F]+$"));
        QStringList plain;
        // The page count and the page may arrive in either order, so both are deciphered first and
        // then sorted, which puts GP before PC.
        for (int i : {1, 2}) {
            SCOPED_TRACE(i);
            const QString target = QString::fromLatin1(http.requests()[i].target);
            EXPECT_TRUE(plainHex.match(target).hasMatch());
            EXPECT_EQ(http.requests()[i].header("Cache-Control"), QByteArray("no-cache"));
            plain << rc4.DecryptString(target.section(QLatin1Char('?'), 1), key, true);
        }
        // Ends with a delimiter so that the document number can follow directly.
        const QString who = view->UserLogin() + dot + view->MachineName() + dot;
        plain.sort();
        EXPECT_EQ(plain,
            QStringList(
                {text("GP") + dot + who + text("4711") + dot + text("1"), text("PC") + dot + who + text("4711")}));

        // With NoR the page request carries a last field "1".
        view->setNoR(true);
        // NoR is set before the page change, so the request this triggers already carries it: the
        // fields after the machine name are 4711, 2 and 1, where the first page request ended with
        // 4711 and 1.
        view->setPage(2);
        ASSERT_TRUE(waitUntil([&] { return http.requests().size() == 4; }));
        const QString nor = QString::fromLatin1(http.requests()[3].target).section(QLatin1Char('?'), 1);
        EXPECT_EQ(rc4.DecryptString(nor, key, true),
            text("GP") + dot + who + text("4711") + dot + text("2") + dot + text("1"));
        // The contact still counts as made, which fits the fourth request being a page request and
        // not a new contact.
        EXPECT_EQ(inside(view).automationState().value(text("mInitialContact")).toBool(), true);
    }

} // namespace

} // namespace scrivio::test
