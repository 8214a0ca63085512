// The document server over real HTTP on 127.0.0.1, talked to with the viewer's own protocol
// classes: requests built by cClientHandlers, answers deciphered by clsRC4 and ProcessResponse,
// page payloads put back in order by N5148F.
#include "RequestHandler.h"
#include "TestFixtures.h"
#include "cClientHandlers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace scrivio::test
{
namespace
{

    // Serves literal lists written in braces. The overload below takes a vector, the form in which
    // the fault and switch tables store their arguments.
    QStringList strings(std::initializer_list<const char *> items)
    {
        QStringList list;
        for (const char *item : items)
            list << QString::fromLatin1(item);
        return list;
    }

    QStringList strings(const std::vector<const char *> &items)
    {
        QStringList list;
        for (const char *item : items)
            list << QString::fromLatin1(item);
        return list;
    }

    // Builds the plain text of a message in the default delimiter, so joined({"IC", "OK"}) is
    // IC·OK. An empty last field leaves a delimiter at the end, which the prefix checks use.
    QString joined(std::initializer_list<const char *> fields)
    {
        return strings(fields).join(middleDot());
    }

    // What the viewer's protocol object makes of an answer text.
    struct Processed {
        qint32 result = 0;
        bool contact = false;
        // Stays -1 when no page count was signalled, so a missing signal cannot be mistaken for a
        // count of 0.
        int pageCount = -1;
        qint32 serverError = 0;
        QStringList properties; // name=value
    };

    // Feeds one answer to a new protocol object and gathers the signals it emits. The key and
    // delimiter must be those the request was sent with, since the server answers in them.
    Processed process(const QByteArray &body, const QString &key = defaultKey(), const QString &delimiter = middleDot())
    {
        cClientHandlers handlers;
        Processed p;
        // The lambdas run directly inside ProcessResponse, so the fields are complete when that
        // call returns.
        QObject::connect(&handlers, &cClientHandlers::InitialContact, [&](bool ok) { p.contact = ok; });
        QObject::connect(&handlers, &cClientHandlers::PageCount, [&](qint16 n) { p.pageCount = n; });
        QObject::connect(&handlers,
            &cClientHandlers::ServerErrorReport,
            [&](qint32 n, const QString &, const QString &) { p.serverError = n; });
        QObject::connect(&handlers, &cClientHandlers::PropertyChanged, [&](const QString &name, const QString &value) {
            p.properties << name + QLatin1Char('=') + value;
        });
        p.result = handlers.ProcessResponse(delimiter, key, QString::fromLatin1(body), QString());
        return p;
    }

    // Takes the body by value because N5148F reorders the bytes in place. The caller's answer
    // stays as received and can still be passed to process.
    QByteArray descrambled(QByteArray body, qint32 encBytes = kDefaultEncBytes)
    {
        cClientHandlers handlers;
        EXPECT_EQ(handlers.N5148F(body, encBytes, 1), 0);
        return body;
    }

    TEST(DocServerExchange, ContactPageCountAndPagesWithTheViewersClasses)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs,
            {QStringLiteral("--ic-item"),
                QStringLiteral("CP'PrintFee'='0.50'"),
                QStringLiteral("--pc-item"),
                QStringLiteral("CP'PrintCaption'='Copy'"),
                QStringLiteral("--pc-item=CP'EncBytes'='1640'")}));

        const HttpAnswer ic = engineGet(server->port(), wire(requestIC()));
        ASSERT_EQ(ic.status, 200);
        // The answer is read in two ways: deciphered, to pin the exact text, and through the
        // viewer's class, to show that the text means to it what was intended.
        EXPECT_EQ(decipher(ic.body), joined({"IC", "OK", "CP'PrintFee'='0.50'"}));
        const Processed contact = process(ic.body);
        EXPECT_EQ(contact.result, 0);
        EXPECT_TRUE(contact.contact);
        EXPECT_EQ(contact.properties, strings({"PrintFee=0.50"}));

        // Document 4711 has five pages: PC, OK, 5, then the configured items in order.
        const HttpAnswer pc = engineGet(server->port(), wire(requestPC(4711)));
        ASSERT_EQ(pc.status, 200);
        // The two --pc-item switches are written in different forms, as two arguments and with an
        // equals sign. Both arrive, in the order given, and the --ic-item stays out of this
        // answer.
        EXPECT_EQ(decipher(pc.body), joined({"PC", "OK", "5", "CP'PrintCaption'='Copy'", "CP'EncBytes'='1640'"}));
        const Processed count = process(pc.body);
        EXPECT_EQ(count.result, 0);
        EXPECT_EQ(count.pageCount, 5);
        EXPECT_EQ(count.properties, strings({"PrintCaption=Copy", "EncBytes=1640"}));

        for (qint16 page = 1; page <= 5; ++page) {
            SCOPED_TRACE(page);
            // Pages are numbered from 1 and the fixture's list from 0.
            const QByteArray &source = folder.pages4711[page - 1];
            ASSERT_GT(source.size(), 3072) << "fixture pages must be large enough to count as pages";
            const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4711, page)));
            ASSERT_EQ(gp.status, 200);
            // Without this check a server that sent pages unscrambled would be noticed only if
            // undoing the scrambling happened to spoil the page.
            EXPECT_NE(gp.body, source) << "the payload is sent scrambled";
            EXPECT_EQ(descrambled(gp.body), source);
        }
    }

    // Request and answer texts computed outside the project (wire-vectors.md), default key and delimiter.
    TEST(DocServerExchange, AnswersMatchTheExternallyComputedVectors)
    {
        DocsFolder folder;
        // The fixed answer text names twelve pages for document 12, so a folder with exactly
        // twelve files is written. Their content does not matter here, since only the count is
        // asked for.
        QDir().mkpath(folder.docs + QStringLiteral("/12"));
        for (int page = 1; page <= 12; ++page) {
            QFile file(QStringLiteral("%1/12/%2.png").arg(folder.docs).arg(page));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(noisePng(40, 40, quint32(100 + page)));
        }
        auto server = startServer(
            optionsFor(folder.docs, {QStringLiteral("--pc-item"), QStringLiteral("CP'PrintFee'='0.50'")}));
        const int port = server->port();

        // The cipher starts afresh for each message, so equal text at equal positions gives equal
        // bytes. "I" (49) becomes AD here and "P" (50) becomes B4 in the next vector, both by the
        // same key byte E4, and the four bytes 50B62F0C that follow are the same in both.
        EXPECT_EQ(engineGet(port, wire(requestIC())).body, "AD50B62F0C"); // IC·OK
        // PC·OK·12·CP'PrintFee'='0.50'
        EXPECT_EQ(
            engineGet(port, wire(requestPC(12))).body, "B450B62F0C77BDF2887A14E0137F63D40F158E761A043FCAE3B926B1");
        // PC·jsmith·WS17·4711
        EXPECT_EQ(decipher(engineGet(port, "B450B60A34ADE5B4578E1394723ABD8E4C62DA").body),
            joined({"PC", "OK", "5", "CP'PrintFee'='0.50'"}));
        // GP·jsmith·WS17·4711·3·1
        EXPECT_EQ(
            descrambled(engineGet(port, "A343B60A34ADE5B4578E1394723ABD8E4C62DAA40E8E29").body), folder.pages4711[2]);
    }

    TEST(DocServerExchange, GetPageIsServedWithAndWithoutTheNoRField)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs, {}));
        // The last argument changes the form of the request only. Both forms must bring the same
        // page 2, which is entry 1 of the list.
        for (const bool noR : {false, true}) {
            SCOPED_TRACE(noR);
            const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4711, 2, defaultKey(), middleDot(), noR)));
            EXPECT_EQ(descrambled(gp.body), folder.pages4711[1]);
        }
    }

    TEST(DocServerExchange, PayloadHasItsLeadingBytesReversed)
    {
        DocsFolder folder;
        // Page 6: several of the pieces a page is sent in (64 KB), and an odd size.
        QByteArray large(200'003, '\0');
        // Neighbouring bytes differ, so a piece put in the wrong place or reversed by itself
        // changes the result. The product stays below 1.6 thousand million for the last index.
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char((i * 7919) >> 3);
        QFile file(folder.docs + QStringLiteral("/4711/6.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(large), large.size());
        // Closing writes out what is still buffered. The server reads the file by its own means
        // and could otherwise find it cut short.
        file.close();
        // The size of page 1, used for the rows where the count equals or exceeds the whole page.
        const qsizetype small = folder.pages4711[0].size();
        struct Row {
            qint16 page;
            qint32 encBytes;
            qsizetype reversed; // how many leading bytes are stored reversed
        };
        // The value -1 reverses the whole page and a count beyond the end is cut to the page's
        // size. Values 1, 0 and -5 change nothing. For page 6 the counts lie just below, at and
        // just above 65536, and one past twice that, so that a reversed stretch ends before, on
        // and after the edge of a piece.
        const Row rows[] = {{1, 1640, 1640},
            {1, -1, small},
            {1, qint32(small), small},
            {1, qint32(small) + 500, small},
            {1, 2, 2},
            {1, 1, 0},
            {1, 0, 0},
            {1, -5, 0},
            {6, 65535, 65535},
            {6, 65536, 65536},
            {6, 65537, 65537},
            {6, 131073, 131073},
            {6, -1, large.size()},
            {6, 1640, 1640}};
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << "page " << row.page << ", EncBytes " << row.encBytes);
            const QByteArray &source = row.page == 1 ? folder.pages4711[0] : large;
            // The count is a start option, so each row needs a server of its own.
            auto server
                = startServer(optionsFor(folder.docs, {QStringLiteral("--enc-bytes"), QString::number(row.encBytes)}));
            const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4711, row.page)));
            QByteArray expected = source;
            // The expected payload is built without the viewer's code. With EncBytes 2 only the
            // first two bytes change places and the rest follows as in the file.
            std::reverse(expected.begin(), expected.begin() + row.reversed);
            EXPECT_EQ(gp.body, expected);
            // The viewer's class must restore the page when given the same count the server used.
            EXPECT_EQ(descrambled(gp.body, row.encBytes), source);
        }
    }

    TEST(DocServerExchange, DelimiterArrivesRawPercentEncodedOrAsUtf8)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        const QString request = requestIC();
        const QByteArray raw = wire(request); // the delimiter as byte B7
        // Guards the replacements below: if the byte were missing they would change nothing and
        // the rows would all send the same query.
        ASSERT_TRUE(raw.contains('\xB7'));
        // One delimiter in five spellings. Latin-1 has it as the single byte B7 and UTF-8 as the
        // pair C2 B7, and either may come escaped, with hex digits in upper or lower case.
        const std::pair<const char *, QByteArray> rows[] = {
            {"raw byte B7", raw},
            {"%B7", QByteArray(raw).replace("\xB7", "%B7")},
            {"%b7", QByteArray(raw).replace("\xB7", "%b7")},
            {"UTF-8 %C2%B7", QByteArray(raw).replace("\xB7", "%C2%B7")},
            {"UTF-8 unescaped", request.toUtf8()},
        };
        for (const auto &[name, query] : rows) {
            SCOPED_TRACE(name);
            const HttpAnswer ic = engineGet(server->port(), query);
            ASSERT_TRUE(ic.received);
            EXPECT_EQ(decipher(ic.body), joined({"IC", "OK"}));
        }
    }

    TEST(DocServerExchange, WrongKeyOfTheInitialContactGetsAServerError)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        // The answer is enciphered under the key the viewer sent, the only one it can read.
        const QString otherKey = QStringLiteral("Not the key");
        const HttpAnswer ic = engineGet(server->port(), wire(requestIC(otherKey)));
        ASSERT_EQ(ic.status, 200);
        // The trailing empty field makes the prefix end in a delimiter, so the source name has to
        // be exactly DocServer. The message text after it is left open.
        EXPECT_TRUE(decipher(ic.body, otherKey).startsWith(joined({"ER", "-2147219003", "DocServer", ""})));
        const Processed refused = process(ic.body, otherKey);
        // The error number comes back both as the result of ProcessResponse and through the
        // signal, and the contact must not be reported as made.
        EXPECT_EQ(refused.result, RequestHandler::kErrKeyRefused);
        EXPECT_EQ(refused.serverError, RequestHandler::kErrKeyRefused);
        EXPECT_FALSE(refused.contact);

        // A server started with that key accepts it, and then refuses the default one.
        auto keyed = startServer(optionsFor(folder.docs, {QStringLiteral("--key"), otherKey}));
        EXPECT_TRUE(process(engineGet(keyed->port(), wire(requestIC(otherKey))).body, otherKey).contact);
        // The same server answers in the default key here, which is why process can read the
        // refusal without being given another key.
        EXPECT_EQ(process(engineGet(keyed->port(), wire(requestIC())).body).result, RequestHandler::kErrKeyRefused);
        // Nor a delimiter it does not know; told in the viewer's own key and delimiter.
        const HttpAnswer tilde = engineGet(keyed->port(), wire(requestIC(otherKey, QStringLiteral("~"))));
        // The whole answer is split by the delimiter that was refused, since that is the one the
        // asking viewer will split it by.
        EXPECT_TRUE(decipher(tilde.body, otherKey).startsWith(QStringLiteral("ER~-2147219002~DocServer~")));
        EXPECT_EQ(process(tilde.body, otherKey, QStringLiteral("~")).serverError, RequestHandler::kErrBadRequest);
        // Page requests under a key the server does not know cannot be read at all.
        EXPECT_EQ(decipher(engineGet(keyed->port(), wire(requestPC(4711))).body, otherKey).section(middleDot(), 0, 1),
            joined({"ER", "-2147219002"}));
    }

    TEST(DocServerExchange, UnknownDocumentsAndPagesGetServerErrors)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        struct Row {
            const char *name;
            QString request;
            qint32 number;
        };
        // The last two rows ask for the number right after the last page: 6 of five pages, and 4
        // of the three in the TIFF.
        const Row rows[] = {
            {"page count of a missing document", requestPC(999), RequestHandler::kErrNoDocument},
            {"page of a missing document", requestGP(999, 1), RequestHandler::kErrNoDocument},
            {"page past the end of a folder document", requestGP(4711, 6), RequestHandler::kErrNoPage},
            {"page past the end of a multi-page TIFF", requestGP(4714, 4), RequestHandler::kErrNoPage},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            const HttpAnswer answer = engineGet(server->port(), wire(row.request));
            ASSERT_EQ(answer.status, 200);
            // The viewer tells a page from a text by size alone, and 3072 bytes is the border. The
            // fixture pages are checked to be above it, and an error has to stay below.
            EXPECT_LT(answer.body.size(), 3072) << "small, so the viewer reads a page answer as text";
            const Processed p = process(answer.body);
            EXPECT_EQ(p.result, row.number);
            EXPECT_EQ(p.serverError, row.number);
        }
        EXPECT_EQ(process(engineGet(server->port(), wire(requestPC(4714))).body).pageCount, 3);
    }

    TEST(DocServerExchange, DamagedTiffFilesGiveServerErrorsNotCrashes)
    {
        DocsFolder folder;
        // Writes a document as a single file named after its number, in contrast to the folders
        // that hold one file per page.
        const auto write = [&](qint32 doc, const QByteArray &bytes) {
            QFile file(QStringLiteral("%1/%2.tif").arg(folder.docs).arg(doc));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(5001, QByteArray(5000, 'x')); // not a TIFF at all
        // Keeps the first 60 percent, so the file still begins as a TIFF but part of what its
        // structure points to may be gone.
        write(5002, folder.tiff4714.left(folder.tiff4714.size() * 6 / 10)); // cut short
        // The damage starts at byte 8, after the TIFF header, so the file still passes for a TIFF
        // and the reader goes on into broken content. From there every 37th byte is inverted.
        QByteArray mangled = folder.tiff4714;
        for (qsizetype i = 8; i < mangled.size(); i += 37)
            mangled[i] = char(~mangled[i]);
        write(5003, mangled);
        auto server = startServer(optionsFor(folder.docs));
        // The same file gives two different errors: counted, it is no document, and asked for a
        // page, it is an unreadable one.
        EXPECT_EQ(
            process(engineGet(server->port(), wire(requestPC(5001))).body).result, RequestHandler::kErrNoDocument);
        EXPECT_EQ(process(engineGet(server->port(), wire(requestGP(5001, 1))).body).result,
            RequestHandler::kErrUnreadablePage);
        for (qint32 doc : {5002, 5003}) {
            for (qint16 n = 1; n <= 3; ++n) {
                // Document and page in one number: page 2 of document 5003 shows as 50032.
                SCOPED_TRACE(doc * 10 + n);
                const HttpAnswer answer = engineGet(server->port(), wire(requestGP(doc, n)));
                ASSERT_EQ(answer.status, 200);
                // Either the page, as a TIFF of its own, or a server error.
                const bool page = readTiffPage(descrambled(answer.body), 1).has_value();
                // Which of the two comes depends on where the damage falls, so both are accepted.
                // An answer that is neither a readable page nor an error fails.
                EXPECT_TRUE(page || process(answer.body).serverError != 0);
            }
        }
        // An intact document is asked for last, to show that the server survived the damaged ones
        // and still answers.
        EXPECT_EQ(process(engineGet(server->port(), wire(requestPC(4714))).body).pageCount, 3);
    }

    TEST(DocServerExchange, PathLikeDocumentNumbersAreRefused)
    {
        DocsFolder folder;
        // Documents outside the served folder, reachable by name or through links inside it.
        const QString outside = folder.temp.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/1")));
        // Two real pages outside the served folder. A request for ../1 that was followed from the
        // documents folder would find the second one, so a refusal cannot be put down to a missing
        // file.
        for (const QString &path :
            {outside + QStringLiteral("/1/1.png"), folder.temp.filePath(QStringLiteral("1/1.png"))}) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(folder.pages4711[0]);
        }
        // The links cover the three places a link can stand: for a document folder, for a document
        // file, and for a single page inside a proper folder.
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/1"), folder.docs + QStringLiteral("/77")));
        ASSERT_TRUE(QFile::copy(folder.docs + QStringLiteral("/4714.tif"), outside + QStringLiteral("/x.tif")));
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/x.tif"), folder.docs + QStringLiteral("/78.tif")));
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/1/1.png"), folder.docs + QStringLiteral("/4711/6.png")));
        auto server = startServer(optionsFor(folder.docs));
        // Enciphers the text as it stands, without the request builders, which take document
        // numbers as integers and so could not carry these values.
        const auto query = [](const QString &plain) { return wire(encipher(plain)); };

        // A number is accepted only as plain digits: no sign, blank or decimal point, above zero
        // and within its type. The document 4294971007 is 2^32 + 3711 and would turn into 3711 if
        // cut to 32 bits, and page 32768 is one more than a qint16 holds. The rows marked plain,
        // and the empty one, are sent without enciphering.
        const std::pair<const char *, QByteArray> badRequests[] = {
            {"../1", query(joined({"PC", "jsmith", "WS17", "../1"}))},
            {"%2e%2e", query(joined({"PC", "jsmith", "WS17", "%2e%2e"}))},
            {"..", query(joined({"PC", "jsmith", "WS17", ".."}))},
            {"1/../4711", query(joined({"PC", "jsmith", "WS17", "1/../4711"}))},
            {"blank before", query(joined({"PC", "jsmith", "WS17", " 4711"}))},
            {"sign", query(joined({"PC", "jsmith", "WS17", "+4711"}))},
            {"decimal", query(joined({"PC", "jsmith", "WS17", "4711.0"}))},
            {"negative", query(joined({"PC", "jsmith", "WS17", "-4711"}))},
            {"zero", query(joined({"PC", "jsmith", "WS17", "0"}))},
            {"beyond 32 bits", query(joined({"PC", "jsmith", "WS17", "4294971007"}))},
            {"page ../1", query(joined({"GP", "jsmith", "WS17", "4711", "../1"}))},
            {"page beyond 16 bits", query(joined({"GP", "jsmith", "WS17", "4711", "32768"}))},
            {"document ../4711 of a page", query(joined({"GP", "jsmith", "WS17", "../4711", "1"}))},
            {"plain ../1", "../1"},
            {"plain %2e%2e", "%2e%2e"},
            {"plain %2e%2e%2f1", "%2e%2e%2f1"},
            {"empty", ""},
        };
        for (const auto &[name, q] : badRequests) {
            SCOPED_TRACE(name);
            const HttpAnswer answer = engineGet(server->port(), q);
            ASSERT_EQ(answer.status, 200);
            // Only the kind and the error number are compared, so the wording of the message may
            // differ from row to row.
            EXPECT_EQ(decipher(answer.body).section(middleDot(), 0, 1), joined({"ER", "-2147219002"}));
        }
        // Links that lead out of the folder count as absent.
        EXPECT_EQ(process(engineGet(server->port(), wire(requestPC(77))).body).result, RequestHandler::kErrNoDocument);
        EXPECT_EQ(process(engineGet(server->port(), wire(requestPC(78))).body).result, RequestHandler::kErrNoDocument);
        // Still 5, although the folder now has an entry named 6.png: that link leads out and is
        // not counted. Asking for page 6 directly gives the same answer as a page that does not
        // exist.
        EXPECT_EQ(process(engineGet(server->port(), wire(requestPC(4711))).body).pageCount, 5);
        EXPECT_EQ(process(engineGet(server->port(), wire(requestGP(4711, 6))).body).result, RequestHandler::kErrNoPage);
    }

    TEST(DocServerExchange, MultiPageTiffPageIsServedAsASinglePageTiffWithItsOwnCompression)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        // In page order, so page 1 is expected with compression 4 and page 3 with 32773.
        const quint16 compressions[] = {4 /* CCITT G4 */, 5 /* LZW */, 32773 /* PackBits */};
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4714, qint16(page))));
            ASSERT_EQ(gp.status, 200);
            // Page 1 of the answer is compared with the page of that number in the source file,
            // since the served file holds a single page.
            const auto served = readTiffPage(descrambled(gp.body), 1);
            const auto source = readTiffPage(folder.tiff4714, page);
            // Both readings are optional values and are dereferenced from here on, so the test
            // must stop if either failed.
            ASSERT_TRUE(served && source);
            EXPECT_EQ(served->pages, 1);
            EXPECT_EQ(served->compression, compressions[page - 1]);
            EXPECT_EQ(served->width, source->width);
            EXPECT_EQ(served->height, source->height);
            EXPECT_EQ(served->bitsPerSample, source->bitsPerSample);
            // The fixture gives its pages 100, 200 and 300 dpi, so a page served with a
            // neighbour's resolution is noticed.
            EXPECT_EQ(served->xResolution, float(100 * page));
            // Equal compression alone would not prove the content, so the decoded pixels are
            // compared as well.
            EXPECT_EQ(served->pixels, source->pixels);
        }
    }

    TEST(DocServerExchange, AnnouncedDelimiterAndKeyAreUnderstood)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs,
            {QStringLiteral("--ic-item"),
                QStringLiteral("CP'Delimiter'='~'"),
                QStringLiteral("--ic-item"),
                QStringLiteral("CP'PUBLICKEY'='Brand new key'")}));
        const QString newKey = QStringLiteral("Brand new key");
        const Processed contact = process(engineGet(server->port(), wire(requestIC())).body);
        // The order of the switches is kept: the delimiter is announced before the key. The
        // contact itself still goes out in the default key and delimiter.
        EXPECT_EQ(contact.properties, strings({"Delimiter=~", "PUBLICKEY=Brand new key"}));
        // From here on the requests use the announced pair, and the answer has to come back in the
        // same pair.
        const HttpAnswer pc = engineGet(server->port(), wire(requestPC(4711, newKey, QStringLiteral("~"))));
        EXPECT_EQ(decipher(pc.body, newKey), QStringLiteral("PC~OK~5"));
        const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4711, 2, newKey, QStringLiteral("~"))));
        EXPECT_EQ(descrambled(gp.body), folder.pages4711[1]);
    }

    // A viewer that has taken the announced delimiter asks again: the item that announced it would
    // now split its answer apart, so that answer goes without it.
    TEST(DocServerExchange, ItemHoldingTheAnswersDelimiterIsLeftOut)
    {
        DocsFolder folder;
        // Only the first item contains a tilde. The second must survive in both answers, which
        // shows that items are left out one by one.
        auto server = startServer(optionsFor(folder.docs,
            {QStringLiteral("--pc-item=CP'Delimiter'='~'"), QStringLiteral("--pc-item=CP'PrintFee'='0.50'")}));
        const HttpAnswer before = engineGet(server->port(), wire(requestPC(4711)));
        // Under the default delimiter the tilde is an ordinary character, so the item is sent.
        EXPECT_EQ(decipher(before.body), joined({"PC", "OK", "5", "CP'Delimiter'='~'", "CP'PrintFee'='0.50'"}));
        const HttpAnswer after = engineGet(server->port(), wire(requestPC(4711, defaultKey(), QStringLiteral("~"))));
        // Sent along, the item would be cut at its tilde into CP'Delimiter'=' and a lone quote
        // mark, and the fields after it would shift.
        EXPECT_EQ(decipher(after.body), QStringLiteral("PC~OK~5~CP'PrintFee'='0.50'"));
        const Processed count = process(after.body, defaultKey(), QStringLiteral("~"));
        EXPECT_EQ(count.result, 0);
        EXPECT_EQ(count.pageCount, 5);
    }

    TEST(DocServerExchange, ConcurrentRequestsAreAllAnswered)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        const int port = server->port();
        std::vector<std::future<HttpAnswer>> answers;
        std::vector<QByteArray> queries;
        // The requests go round the five pages: number 7 asks for page 3 and is compared with
        // entry 2 of the list.
        for (int i = 0; i < 24; ++i)
            queries.push_back(wire(requestGP(4711, qint16(i % 5 + 1))));
        // The async policy starts a thread for each request, where the default policy might run
        // them one after another on get. The query is copied into the lambda, so a thread does not
        // depend on the vector or the loop counter.
        for (int i = 0; i < 24; ++i)
            answers.push_back(std::async(std::launch::async, [port, q = queries[i]] { return engineGet(port, q); }));
        for (int i = 0; i < 24; ++i) {
            SCOPED_TRACE(i);
            // The answers are collected in the order of asking, whatever order they arrived in, so
            // a page sent to the wrong requester shows as a mismatch.
            EXPECT_EQ(descrambled(answers[i].get().body), folder.pages4711[i % 5]);
        }
    }

    TEST(DocServerExchange, OtherPathsAreNotFound)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        // The query is a valid one, so only the path can be the reason for the 404.
        EXPECT_EQ(httpGet(server->port(), "/other?" + wire(requestPC(4711))).status, 404);
        EXPECT_EQ(httpGet(server->port(), "/engine/4711").status, 404);
        // The right path without a query is not a 404 but a bad request, told as an enciphered
        // error that the viewer can read.
        const HttpAnswer noQuery = httpGet(server->port(), "/engine");
        EXPECT_EQ(decipher(noQuery.body).section(middleDot(), 0, 1), joined({"ER", "-2147219002"}));
    }

    // ---- fault switches ----

    struct Expect {
        enum Kind { Page, ServerError, ErrorText, Empty, Dropped, ContactOk, Count };
        Kind kind;
        // Used by Page, ServerError and Count only. The other kinds leave it at 0.
        qint32 value = 0; // page number, server error number or page count
    };

    struct FaultRow {
        const char *name;
        std::vector<const char *> arguments;
        // The order matters where a fault wears off: the same request may appear twice with
        // different outcomes.
        std::vector<std::pair<QString, Expect>> steps; // request text, what comes back, in order
    };

    TEST(DocServerFaults, EachSwitchAnswersAsConfigured)
    {
        DocsFolder folder;
        const qint32 fault = RequestHandler::kErrServerFault;
        const qint32 withdrawn = RequestHandler::kErrWithdrawn;
        ASSERT_EQ(withdrawn, -2147218952);
        // A target is ic, a document, a document with a page or with pc, or * for everything, and
        // @1 limits the fault to one use. A delay puts its milliseconds in front, so 30:4711:2
        // holds page 2 for 30 ms. Most rows add a request that the switch does not cover, to show
        // that it is still served. In the last row page 1 matches both switches and the one given
        // first decides.
        const FaultRow rows[] = {
            {"server error for a page",
                {"--fault-error", "4711:2"},
                {{requestGP(4711, 2), {Expect::ServerError, fault}},
                    {requestGP(4711, 1), {Expect::Page, 1}},
                    {requestPC(4711), {Expect::Count, 5}}}},
            {"server error for a document",
                {"--fault-error", "4711"},
                {{requestPC(4711), {Expect::ServerError, fault}},
                    {requestGP(4711, 3), {Expect::ServerError, fault}},
                    {requestPC(4714), {Expect::Count, 3}}}},
            {"server error for the page count only",
                {"--fault-error", "4711:pc"},
                {{requestPC(4711), {Expect::ServerError, fault}}, {requestGP(4711, 1), {Expect::Page, 1}}}},
            {"server error for the initial contact",
                {"--fault-error", "ic"},
                {{requestIC(), {Expect::ServerError, fault}}, {requestPC(4711), {Expect::Count, 5}}}},
            {"server error for everything", {"--fault-error", "*"}, {{requestPC(4714), {Expect::ServerError, fault}}}},
            {"server error once, then served",
                {"--fault-error", "4711:1@1"},
                {{requestGP(4711, 1), {Expect::ServerError, fault}}, {requestGP(4711, 1), {Expect::Page, 1}}}},
            {"the withdrawn number",
                {"--fault-special", "4711"},
                {{requestPC(4711), {Expect::ServerError, withdrawn}}, {requestIC(), {Expect::ContactOk}}}},
            {"small error text", {"--fault-errtext", "4711:3"}, {{requestGP(4711, 3), {Expect::ErrorText}}}},
            {"empty page", {"--fault-empty", "4711:4"}, {{requestGP(4711, 4), {Expect::Empty}}}},
            {"dropped connection",
                {"--fault-drop", "4711:5"},
                {{requestGP(4711, 5), {Expect::Dropped}}, {requestGP(4711, 4), {Expect::Page, 4}}}},
            {"short delay, then the answer", {"--fault-delay", "30:4711:2"}, {{requestGP(4711, 2), {Expect::Page, 2}}}},
            {"first matching switch wins",
                {"--fault-empty", "4711:1", "--fault-error", "4711"},
                {{requestGP(4711, 1), {Expect::Empty}}, {requestGP(4711, 2), {Expect::ServerError, fault}}}},
        };
        for (const FaultRow &row : rows) {
            SCOPED_TRACE(row.name);
            // A new server for each row, so no fault or use count carries over from the row
            // before.
            auto server = startServer(optionsFor(folder.docs, strings(row.arguments)));
            for (const auto &[request, expect] : row.steps) {
                const HttpAnswer answer = engineGet(server->port(), wire(request));
                // Handled ahead of the switch because a dropped connection has neither a status
                // nor a body to check.
                if (expect.kind == Expect::Dropped) {
                    EXPECT_FALSE(answer.received);
                    continue;
                }
                ASSERT_TRUE(answer.received);
                EXPECT_EQ(answer.status, 200);
                switch (expect.kind) {
                case Expect::Page:
                    EXPECT_EQ(descrambled(answer.body), folder.pages4711[expect.value - 1]);
                    break;
                case Expect::ServerError: {
                    const Processed p = process(answer.body);
                    EXPECT_EQ(p.result, expect.value);
                    EXPECT_EQ(p.serverError, expect.value);
                    break;
                }
                case Expect::ErrorText:
                    // Small enough for the viewer to take it as text and not as a page.
                    EXPECT_LT(answer.body.size(), 3072);
                    EXPECT_TRUE(answer.body.contains("err")) << answer.body.toStdString();
                    break;
                case Expect::Empty:
                    EXPECT_TRUE(answer.body.isEmpty());
                    break;
                case Expect::ContactOk:
                    EXPECT_TRUE(process(answer.body).contact);
                    break;
                case Expect::Count:
                    EXPECT_EQ(process(answer.body).pageCount, expect.value);
                    break;
                // Not reached, since the loop has already moved on for this kind. The label keeps
                // the switch covering the whole enumeration.
                case Expect::Dropped:
                    break;
                }
            }
        }
    }

    TEST(DocServerFaults, DelayedAnswerHoldsOnlyItsOwnRequest)
    {
        DocsFolder folder;
        // The delay is given in milliseconds, 600000 being ten minutes. It is far longer than the
        // test, so the held request cannot finish by itself while the other one is served.
        auto server
            = startServer(optionsFor(folder.docs, {QStringLiteral("--fault-delay"), QStringLiteral("600000:ic")}));
        const int port = server->port();
        auto delayed = std::async(std::launch::async, [port] { return engineGet(port, wire(requestIC())); });
        // Served while the initial contact waits out its ten minutes.
        EXPECT_EQ(process(engineGet(port, wire(requestPC(4711))).body).pageCount, 5);
        // A wait of zero seconds only asks for the state: timeout means that the request is still
        // being held.
        EXPECT_EQ(delayed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        // Stopping the server ends the wait: the held connection closes without an answer.
        server->stop();
        // get blocks until the request thread has ended, so it may come only after the server was
        // stopped.
        EXPECT_FALSE(delayed.get().received);
    }

    TEST(DocServerFaults, BadSwitchesAreRefusedWithTheirName)
    {
        // Each row pairs a faulty argument list with the switch name the message must contain.
        // Refused are, among others, page 0, a third part in a target, a use count of 0, a
        // negative delay, a switch lacking its value, a delimiter of two characters and an unknown
        // switch.
        const std::pair<std::vector<const char *>, const char *> rows[] = {
            {{"--fault-error", "abc"}, "--fault-error"},
            {{"--fault-error", "4711:0"}, "--fault-error"},
            {{"--fault-error", "4711:x"}, "--fault-error"},
            {{"--fault-error", "4711:1:2"}, "--fault-error"},
            {{"--fault-drop", "4711@0"}, "--fault-drop"},
            {{"--fault-empty", "../1"}, "--fault-empty"},
            {{"--fault-delay", "soon"}, "--fault-delay"},
            {{"--fault-delay", "-5:4711"}, "--fault-delay"},
            {{"--fault-special"}, "--fault-special"},
            {{"--delimiter", "ab"}, "--delimiter"},
            {{"--delimiter", "A"}, "--delimiter"},
            {{"--delimiter", "%"}, "--delimiter"},
            {{"--key", ""}, "--key"},
            {{"--enc-bytes", "1.5"}, "--enc-bytes"},
            {{"--listen", "localhost"}, "--listen"},
            {{"--frobnicate"}, "--frobnicate"},
        };
        for (const auto &[arguments, name] : rows) {
            SCOPED_TRACE(strings(arguments).join(QLatin1Char(' ')).toStdString());
            ServerOptions options;
            QString error;
            // A valid --docs is always supplied first, so the refusal can only come from the
            // arguments of the row.
            EXPECT_FALSE(options.parse(
                QStringList {QStringLiteral("--docs"), QStringLiteral("/tmp")} + strings(arguments), &error));
            EXPECT_TRUE(error.contains(QString::fromLatin1(name))) << error.toStdString();
        }
    }

    // ---- request log ----

    TEST(DocServerLog, OneLinePerRequestWithoutTheKey)
    {
        DocsFolder folder;
        const QString logPath = folder.temp.filePath(QStringLiteral("requests.log"));
        auto server = startServer(optionsFor(
            folder.docs, {QStringLiteral("--log"), logPath, QStringLiteral("--fault-drop"), QStringLiteral("4711:5")}));
        const int port = server->port();
        // Kept because the first log line must end in the number of bytes that were sent for this
        // answer.
        const qint64 icBytes = engineGet(port, wire(requestIC())).body.size();
        engineGet(port, wire(requestPC(4711)));
        engineGet(port, wire(requestGP(4711, 2)));
        engineGet(port, wire(requestGP(999, 1)));
        // These letters are no hex digits, so the server cannot decipher the query and logs it as
        // BAD with no document or page.
        engineGet(port, "zz");
        // Goes to a path the server does not serve. It is logged too, as NOT-FOUND with 0 bytes.
        httpGet(port, "/favicon.ico");
        engineGet(port, wire(requestGP(4711, 5)));
        // Stopped before the file is opened, so that the log is complete when read.
        server->stop();

        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line per request, in the order sent. The lines are compared by their beginnings, so
        // entries may leave out the byte count, as PC and the errors do. The dropped page is
        // logged with 0 bytes.
        const QStringList expected = {
            QStringLiteral("IC - - IC-OK %1").arg(icBytes),
            QStringLiteral("PC 4711 - PC-OK"),
            QStringLiteral("GP 4711 2 PAGE %1").arg(folder.pages4711[1].size()),
            QStringLiteral("GP 999 1 ER:-2147218952"),
            QStringLiteral("BAD - - ER:-2147219002"),
            QStringLiteral("BAD - - NOT-FOUND 0"),
            QStringLiteral("GP 4711 5 DROP 0"),
        };
        ASSERT_EQ(lines.size(), expected.size()) << text.toStdString();
        // UTC time with milliseconds. It takes 24 characters and the blank 1 more, which is why
        // the comparison below starts at character 25.
        const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].toStdString());
            EXPECT_TRUE(time.match(lines[i]).hasMatch());
            EXPECT_TRUE(lines[i].mid(25).startsWith(expected[i]));
            // Time, kind, document, page, outcome and size. A dash stands in for a missing
            // document or page, so the number of fields never changes.
            EXPECT_EQ(lines[i].split(QLatin1Char(' ')).size(), 6);
        }
        // The key must not appear as text, nor in the hex form checked next, and the user name
        // from the requests must not appear either.
        EXPECT_FALSE(text.contains(defaultKey()));
        EXPECT_FALSE(text.contains(QStringLiteral("486F6B644F7276616C6572"))); // "HokdOrvaler" in hex
        EXPECT_FALSE(text.contains(QStringLiteral("jsmith")));
    }

    // ---- documents on disk ----

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        // Truncate makes a second call on the same path rewrite the existing file in place, which
        // the step with the rewritten page 1 depends on.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Calls symlink directly with the target as written, so a relative target stays relative and
    // is resolved from the folder the link lies in.
    void makeLink(const QString &target, const QString &path)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0)
            << path.toStdString();
    }

    // The page list is kept between requests; each change of the folder shows in the very next one.
    TEST(DocServerDocuments, PageListFollowsTheFolder)
    {
        DocsFolder folder;
        auto server = startServer(optionsFor(folder.docs));
        const QString doc = folder.docs + QStringLiteral("/4711");
        const QByteArray extra = noisePng(50, 40, 99);
        const QByteArray outside = noisePng(51, 40, 98);
        // Lies two levels above the pages, where the link ../../outside.png of a later step leads.
        writeFile(folder.temp.filePath(QStringLiteral("outside.png")), outside);
        struct Step {
            const char *name;
            // Run only when its step is reached, so the changes build on one another and the order
            // of the steps must stay.
            std::function<void()> change;
            int count;
            qint16 page;
            QByteArray expected; // empty: the server has no such page
        };
        // Pages count from 1 up to the first gap. With 3.png removed, pages 1, 2, 4, 5 and 6
        // remain and the count is 2. Renaming 4.png to 3.png gives 3, with the gap now at 4. The
        // link 4.png closes that gap, so 5 and 6 count again and the total is 6. When 1.jpg and
        // 1.png both exist, the name that sorts first supplies page 1 and the count does not
        // change.
        const Step steps[] = {
            {"as written", [] {}, 5, 5, folder.pages4711[4]},
            {"a page added", [&] { writeFile(doc + QStringLiteral("/6.png"), extra); }, 6, 6, extra},
            {"a page removed", [&] { ASSERT_TRUE(QFile::remove(doc + QStringLiteral("/3.png"))); }, 2, 3, {}},
            {"a page renamed into the gap",
                [&] { ASSERT_TRUE(QFile::rename(doc + QStringLiteral("/4.png"), doc + QStringLiteral("/3.png"))); },
                3,
                3,
                folder.pages4711[3]},
            {"a page rewritten in place", [&] { writeFile(doc + QStringLiteral("/1.png"), extra); }, 3, 1, extra},
            {"a file whose name sorts first takes the number",
                [&] { writeFile(doc + QStringLiteral("/1.jpg"), folder.pages4711[4]); },
                3,
                1,
                folder.pages4711[4]},
            {"a relative link to a page of the folder counts",
                [&] { makeLink(QStringLiteral("6.png"), doc + QStringLiteral("/4.png")); },
                6,
                4,
                extra},
            {"a link leading out does not",
                [&] { makeLink(QStringLiteral("../../outside.png"), doc + QStringLiteral("/7.png")); },
                6,
                7,
                {}},
            {"the folder replaced by another",
                [&] {
                    // The old folder is moved aside and a new one takes its path, so a server that
                    // held on to the old folder would still report six pages.
                    ASSERT_TRUE(QFile::rename(doc, doc + QStringLiteral("-old")));
                    ASSERT_TRUE(QDir().mkpath(doc));
                    writeFile(doc + QStringLiteral("/1.png"), folder.pages4711[1]);
                },
                1,
                1,
                folder.pages4711[1]},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            // The count is asked for right after the change, with no pause, so a list kept from
            // the step before would be caught. The page request then checks the content and not
            // only the number.
            EXPECT_EQ(process(engineGet(server->port(), wire(requestPC(4711))).body).pageCount, step.count);
            const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4711, step.page)));
            if (step.expected.isEmpty())
                EXPECT_EQ(process(gp.body).result, RequestHandler::kErrNoPage);
            else
                EXPECT_EQ(descrambled(gp.body), step.expected);
        }
    }

    // A hostile writer in the documents folder swaps a page file for a link out of the folder and
    // back, as fast as it can, while the page is asked for: what lies outside is never sent.
    TEST(DocServerDocuments, PageSwappedForALinkOutIsNeverServed)
    {
        DocsFolder folder;
        // Its width of 41 and its own seed make this picture differ from the fixture's pages, so
        // equal bytes can only mean that this file was sent.
        const QByteArray secret = noisePng(41, 40, 777);
        writeFile(folder.temp.filePath(QStringLiteral("secret.png")), secret);
        const QString doc = folder.docs + QStringLiteral("/4711");
        const QByteArray page = QFile::encodeName(doc + QStringLiteral("/1.png"));
        // A second hard link to the real page. The swapper replaces the name 1.png over and over,
        // and this link keeps the content to put back.
        const QByteArray keep = QFile::encodeName(doc + QStringLiteral("/keep"));
        const QByteArray spare = QFile::encodeName(doc + QStringLiteral("/.spare"));
        ASSERT_EQ(::link(page.constData(), keep.constData()), 0);
        auto server = startServer(optionsFor(folder.docs));

        // Read by the swapping thread and set by the test's thread, hence atomic, as is the
        // counter below.
        std::atomic<bool> stop {false};
        std::atomic<int> swaps {0};
        std::thread swapper([&] {
            while (!stop) {
                ::unlink(spare.constData());
                // The link is made under the spare name and then renamed over the page. A rename
                // replaces its target in one step, so 1.png exists at every moment and is either
                // the page or the link. The target is resolved from the document's folder, two
                // levels up.
                if (::symlink("../../secret.png", spare.constData()) == 0)
                    ::rename(spare.constData(), page.constData());
                ::unlink(spare.constData());
                // The way back works alike, with a hard link to the kept page. The spare name is
                // removed before each new link because link and symlink refuse a name that already
                // exists.
                if (::link(keep.constData(), spare.constData()) == 0)
                    ::rename(spare.constData(), page.constData());
                ++swaps;
            }
        });
        int served = 0;
        // Many tries, since the moment between checking a file and opening it is short and a
        // single request would rarely hit it. A failure recorded by a helper ends the loop early.
        for (int i = 0; i < 3000 && !HasFailure(); ++i) {
            const HttpAnswer gp = engineGet(server->port(), wire(requestGP(4711, 1)));
            // Status 200 is expected whichever state the request met, because a missing page is
            // reported in the body and not by the HTTP status.
            ASSERT_EQ(gp.status, 200);
            const QByteArray body = descrambled(gp.body);
            // Compared after undoing the scrambling, because the scrambled bytes would differ from
            // the file even if it had been sent.
            ASSERT_NE(body, secret) << "request " << i;
            if (body == folder.pages4711[0])
                ++served;
        }
        // Set before join, which would otherwise wait for a loop that does not end.
        stop = true;
        swapper.join();
        // Guards against an empty success: if the real page had never been served, or no swap had
        // taken place, the comparison above would have proved nothing.
        EXPECT_GT(served, 0);
        EXPECT_GT(swaps, 0);
    }

} // namespace
} // namespace scrivio::test
