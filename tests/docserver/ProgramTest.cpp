// scrivio-docserver as a program: started as a child process, found through its READY line and
// talked to with Qt's network stack, the way the viewer's downloads reach it.
#include "TestFixtures.h"
#include "WaitUntil.h"
#include "cClientHandlers.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace scrivio::test
{
namespace
{

    const QString kProgram = QStringLiteral(SCRIVIO_DOCSERVER_EXE);

    // Failures are recorded with EXPECT_ because ASSERT_ needs a void function, so after an error
    // the caller still gets a body, perhaps an empty one. The reply is deleted on return, while
    // its manager still lives.
    QByteArray download(QNetworkAccessManager &network, const QString &address)
    {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(address))));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 60000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        return reply->readAll();
    }

    TEST(DocServerProgram, ServesOverQtNetworkAndStopsOnSigterm)
    {
        // Declared before the process so that it is destroyed after it: the child reads these
        // files until it stops.
        DocsFolder folder;
        QProcess process;
        const QString engine = startProgram(process, {QStringLiteral("--docs"), folder.docs});
        // A failed start or a missing READY line gives an empty address, which ends the test here
        // before any download.
        ASSERT_TRUE(engine.startsWith(QLatin1String("http://127.0.0.1:"))) << engine.toStdString();
        ASSERT_TRUE(engine.endsWith(QLatin1String("/engine")));

        // Address = engine + "?" + request, nothing escaped by the caller; Qt sends the delimiter as
        // UTF-8 percent-escapes.
        QNetworkAccessManager network;
        EXPECT_EQ(decipher(download(network, engine + QLatin1Char('?') + requestIC())),
            QStringLiteral("IC") + middleDot() + QStringLiteral("OK"));
        // The page travels with its leading bytes reversed. Reversal is its own inverse, so the
        // same count and first index 1 restore the file; page 3 is element 2 of the list.
        QByteArray page = download(network, engine + QLatin1Char('?') + requestGP(4711, 3));
        cClientHandlers handlers;
        ASSERT_EQ(handlers.N5148F(page, kDefaultEncBytes, 1), 0);
        EXPECT_EQ(page, folder.pages4711[2]);

        // On Unix this sends SIGTERM. A process that died of the signal would be reported as
        // CrashExit, so NormalExit with code 0 shows that the server caught it and shut itself
        // down.
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    TEST(DocServerProgram, HelpDocumentsEverySwitch)
    {
        QProcess process;
        process.start(kProgram, {QStringLiteral("--help")});
        // Help must end the program by itself, without a --docs folder: a server that kept running
        // would fail this wait.
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        const QString help = QString::fromUtf8(process.readAllStandardOutput());
        for (const char *name : {"--docs",
                 "--listen",
                 "--key",
                 "--delimiter",
                 "--enc-bytes",
                 "--ic-item",
                 "--pc-item",
                 "--log",
                 "--make-samples",
                 "--help",
                 "--fault-error",
                 "--fault-special",
                 "--fault-errtext",
                 "--fault-empty",
                 "--fault-delay",
                 "--fault-drop",
                 "-2147218952"})
            EXPECT_TRUE(help.contains(QString::fromLatin1(name))) << name;
        // An unknown document is answered with the number the viewer clears on.
        EXPECT_TRUE(help.contains(QStringLiteral("-2147218952  no such document"))) << help.toStdString();
        EXPECT_FALSE(help.contains(QStringLiteral("-2147218994")));
    }

    TEST(DocServerProgram, RefusesBadArgumentsAndMissingFolders)
    {
        QTemporaryDir temp;
        // Exit code 2 stands for a command line that is refused as such: a bad value, an unknown
        // switch or no arguments. Code 1 stands for a well-formed one whose folder or log file
        // cannot be used. The first and last rows name an existing folder, so that only the other
        // switch can be the cause.
        const std::pair<QStringList, int> rows[] = {
            {{QStringLiteral("--docs"), temp.path(), QStringLiteral("--fault-drop"), QStringLiteral("x")}, 2},
            {{QStringLiteral("--no-such-switch")}, 2},
            {{}, 2},
            {{QStringLiteral("--docs"), temp.filePath(QStringLiteral("missing"))}, 1},
            {{QStringLiteral("--docs"),
                 temp.path(),
                 QStringLiteral("--log"),
                 temp.filePath(QStringLiteral("no/such/folder/log.txt"))},
                1},
        };
        for (const auto &[arguments, exitCode] : rows) {
            SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
            QProcess process;
            process.start(kProgram, arguments);
            ASSERT_TRUE(process.waitForFinished(60000));
            EXPECT_EQ(process.exitCode(), exitCode);
            // Standard output is where a parent looks for READY, so a refusal must leave it empty
            // and give its reason on standard error.
            EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
            EXPECT_TRUE(process.readAllStandardError().startsWith("scrivio-docserver: "));
        }
    }

} // namespace
} // namespace scrivio::test
