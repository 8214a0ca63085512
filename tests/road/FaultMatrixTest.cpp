#include "AppInfo.h"
#include "DocServer.h"
#include "LoopbackHttpServer.h"
#include "ProcMemory.h"
#include "RasterView.h"
#include "RoadFixture.h"
#include "ServerOptions.h"
#include "SettingsStore.h"
#include "UiRules.h"
#include "WaitUntil.h"
#include "Windows1252.h"
#include "clsRC4.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace scrivio::test
{

namespace
{

    QString text(const char *latin1)
    {
        return QString::fromLatin1(latin1);
    }

    const QString kDot = QString(QChar(0x00B7));

    // The boxes a fault shows, in order. In a text, "%PATH1%" stands for the page file of page 1
    // as the control recorded it.
    struct ExpectedBox {
        const char *text;
        Prompter::Buttons buttons;
    };

    class FaultMatrix;

    // One fault of the document road: how it is provoked, what the user is told, and what the
    // control holds afterwards.
    struct FaultRow {
        const char *name;
        // Sets the fault up, loads a document against it, and checks what only this fault shows
        // (log lines, the last error, the page on screen).
        void (*provoke)(FaultMatrix &f, ImageView &view);
        std::vector<int> answers;
        std::vector<ExpectedBox> boxes;
        // The document open afterwards; 0 when the fault clears the viewer.
        qint32 docAfter;
        // The next document is loaded from the row's own server: the fault changed the key or the
        // delimiter, which only that server was told of.
        bool nextFromRowServer = false;
    };

    void PrintTo(const FaultRow &row, std::ostream *os)
    {
        *os << row.name;
    }

    // A TIFF of 4 KB that declares 200000 x 200000 one-bit pixels, G4 compressed: decoding it
    // would need 5 GB for the bitmap alone. With other arguments: a side, bits per sample and
    // compression of the caller's choosing over the same few bytes.
    QByteArray bombTiff(quint32 side = 200000, quint16 bits = 1, quint16 compression = 4)
    {
        QByteArray bytes(4096, '\0');
        auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, bytes.data() + at); };
        auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, bytes.data() + at); };
        bytes[0] = 'I';
        bytes[1] = 'I';
        put16(2, 42);
        put32(4, 8);
        struct Entry {
            quint16 tag, type;
            quint32 value;
        };
        constexpr quint16 kShort = 3, kLong = 4;
        const Entry entries[] = {{256, kLong, side}, // width
            {257, kLong, side}, // height
            {258, kShort, bits}, // bits per sample
            {259, kShort, compression},
            {262, kShort, bits == 1 ? 0u : 1u}, // white is zero; grey: black is zero
            {273, kLong, 128}, // strip offset
            {277, kShort, 1}, // samples per pixel
            {278, kLong, side}, // rows per strip
            {279, kLong, 4096 - 128}}; // strip bytes
        put16(8, quint16(std::size(entries)));
        int at = 10;
        for (const Entry &e : entries) {
            put16(at, e.tag);
            put16(at + 2, e.type);
            put32(at + 4, 1);
            if (e.type == kShort)
                put16(at + 8, quint16(e.value));
            else
                put32(at + 8, e.value);
            at += 12;
        }
        put32(at, 0); // no next directory
        return bytes;
    }

    quint32 crc32(const QByteArray &bytes)
    {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= quint8(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // Pixels no encoder can squeeze, so that small pictures still make files of a page's size.
    QImage noise(int width, int height, QImage::Format format)
    {
        QImage image(width, height, format);
        quint32 seed = 12345;
        for (int y = 0; y < height; ++y) {
            uchar *line = image.scanLine(y);
            for (qsizetype x = 0; x < image.bytesPerLine(); ++x) {
                seed = seed * 1103515245u + 12345u;
                line[x] = uchar(seed >> 16);
            }
        }
        return image;
    }

    QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, 90);
        return bytes;
    }

    // A JPEG of 20 KB cut after 60 % of its bytes: the rest of the picture and its end marker are
    // missing.
    QByteArray truncatedJpeg()
    {
        const QByteArray whole = encoded(noise(200, 150, QImage::Format_RGB32), "jpg");
        return whole.left(whole.size() * 6 / 10);
    }

    // A grey JPEG of a few KB whose frame header is made to declare 32000 x 32000 pixels.
    QByteArray bombJpeg()
    {
        QByteArray bytes = encoded(noise(64, 64, QImage::Format_Grayscale8), "jpg");
        const qsizetype frame = bytes.indexOf(QByteArrayView("\xFF\xC0"));
        qToBigEndian(quint16(32000), bytes.data() + frame + 5); // height
        qToBigEndian(quint16(32000), bytes.data() + frame + 7); // width
        return bytes;
    }

    // A PNG of 40 x 40 noisy pixels (some 6 KB, a page by its size) as the server sends it: its
    // first 1640 bytes (the control's EncBytes) in reverse order.
    QByteArray pagePayload()
    {
        const QImage image = noise(40, 40, QImage::Format_RGB32);
        QByteArray bytes = encoded(image, "png");
        std::reverse(bytes.begin(), bytes.begin() + std::min<qsizetype>(1640, bytes.size()));
        return bytes;
    }

    // The same bomb as a PNG: 200000 x 200000 RGB declared, a megabyte of deflated zeros as its
    // data, and a comment that makes the file large enough to count as a page.
    QByteArray bombPng(char bitsPerSample = 8)
    {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        auto chunk = [&](const char *type, const QByteArray &data) {
            char length[4];
            qToBigEndian(quint32(data.size()), length);
            png.append(length, 4);
            const QByteArray body = QByteArray(type, 4) + data;
            png.append(body);
            char crc[4];
            qToBigEndian(crc32(body), crc);
            png.append(crc, 4);
        };
        QByteArray header(13, '\0');
        qToBigEndian(quint32(200000), header.data());
        qToBigEndian(quint32(200000), header.data() + 4);
        header[8] = bitsPerSample;
        header[9] = 2; // RGB
        chunk("IHDR", header);
        chunk("tEXt", QByteArray("Comment", 8) + QByteArray(3000, 'x'));
        chunk("IDAT", qCompress(QByteArray(1 << 20, '\0')).mid(4)); // a zlib stream without Qt's size prefix
        chunk("IEND", {});
        return png;
    }

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    class FaultMatrix : public RoadFixture, public ::testing::WithParamInterface<FaultRow>
    {
    public:
        using RoadFixture::controlLog;
        using RoadFixture::controlLogLines;
        using RoadFixture::pageFolderFiles;
        using RoadFixture::pagePaths;
        using RoadFixture::pending;
        using RoadFixture::serverRequests;
        using RoadFixture::startServer;
        using RoadFixture::waitIdle;

        // Starts the row's document server and returns its address.
        QString rowServer(const QStringList &switches)
        {
            startServer(switches);
            return server ? engineUrl() : QString();
        }
        // A loopback HTTP server of the row's own making.
        LoopbackHttpServer &rowHttp()
        {
            http = std::make_unique<LoopbackHttpServer>();
            return *http;
        }
        // Loads the document and waits until nothing is pending.
        void load(ImageView &view, qint32 docId, const QString &address)
        {
            EXPECT_EQ(view.LoadDocumentByDocID(docId, 1, address), 0);
            EXPECT_TRUE(waitIdle(view));
        }
        QString docsDir() const { return docs; }
        // What GetLastError gives the host: the failure the user was shown.
        static void expectLastError(ImageView &view, qint32 number, const QString &description)
        {
            QVariant n, source, d;
            view.GetLastError(n, source, d);
            EXPECT_EQ(n.toInt(), number);
            EXPECT_EQ(d.toString(), description);
        }
        // Serves the bytes as page 1 of the document from the row's document server and loads it:
        // no page is shown, and refusing it took next to no memory.
        void loadRefusedPage(ImageView &view, qint32 docId, const char *fileName, const QByteArray &bytes)
        {
            writeFile(docs + QStringLiteral("/%1/").arg(docId) + text(fileName), bytes);
            startCounting();
            const qint64 before = ProcMemory::residentBytes();
            load(view, docId, rowServer({}));
            EXPECT_TRUE(ProcMemory::peakGrewLessThan(before, qint64(64) << 20));
            EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
        }
        // The first page's answer was processed after the property change: it was on its way.
        void expectChangedWhilePageOnItsWay(const QString &property) const
        {
            const QString log = controlLog();
            const qsizetype changed = log.indexOf(text("     Property '") + property + text("' changed to '"));
            const qsizetype page = log.indexOf(text("Processing GP Resp: "));
            EXPECT_GE(changed, 0);
            EXPECT_GT(page, changed);
        }

        // Answers a contact and a page count the way the document server does.
        static LoopbackHttpServer::Response contactOrCount(const LoopbackHttpServer::Request &request)
        {
            const QString key = defaultKey();
            clsRC4 rc4;
            const QString query = QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1));
            LoopbackHttpServer::Response response;
            if (query.startsWith(text("IC")))
                response.body = Windows1252::fromText(rc4.EncryptString(text("IC") + kDot + text("OK"), key, true));
            else
                response.body = Windows1252::fromText(
                    rc4.EncryptString(text("PC") + kDot + text("OK") + kDot + text("5"), key, true));
            return response;
        }
        // Answers every request as a sound document server does, the page with pagePayload().
        static LoopbackHttpServer::Response sound(const LoopbackHttpServer::Request &request)
        {
            if (!isPageRequest(request))
                return contactOrCount(request);
            LoopbackHttpServer::Response response;
            response.body = pagePayload();
            return response;
        }
        static bool isContactRequest(const LoopbackHttpServer::Request &request)
        {
            return request.target.mid(request.target.indexOf('?') + 1).startsWith("IC");
        }
        // An answer body of this plain text, enciphered under the default key.
        static QByteArray answer(const QString &plain)
        {
            clsRC4 rc4;
            return Windows1252::fromText(rc4.EncryptString(plain, defaultKey(), true));
        }
        // Memory and the bytes a hostile server sent stay small while a row runs.
        static void startCounting() { ASSERT_TRUE(ProcMemory::resetPeak()); }
        static void expectLittleUsed(qint64 residentBefore, const LoopbackHttpServer &http)
        {
            EXPECT_TRUE(ProcMemory::peakGrewLessThan(residentBefore, qint64(64) << 20));
            EXPECT_LT(http.streamedBytes(), qint64(64) << 20);
        }
        static bool isPageRequest(const LoopbackHttpServer::Request &request)
        {
            const QString query = QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1));
            clsRC4 rc4;
            return !query.startsWith(text("IC")) && rc4.DecryptString(query, defaultKey(), true).startsWith(text("GP"));
        }

    protected:
        void SetUp() override
        {
            RoadFixture::SetUp();
            ServerOptions options;
            QString error;
            ASSERT_TRUE(options.parse({text("--docs"), docs}, &error)) << error.toStdString();
            goodServer = std::make_unique<DocServer>(options);
            ASSERT_TRUE(goodServer->start(&error)) << error.toStdString();
        }
        void TearDown() override
        {
            RoadFixture::TearDown();
            if (goodServer)
                goodServer->stop();
        }

        // What every fault must leave behind: the documented boxes and nothing else, nothing
        // pending, buttons and page text that agree with the control state, no page file after
        // Clear, and a next document that loads and shows its first page.
        void expectSoundAfterFault(ImageView &view, const FaultRow &row)
        {
            const QString page1 = pagePaths(view).value(1);
            const QList<ScriptedPrompter::Box> &boxes = prompter.boxes();
            EXPECT_EQ(boxes.size(), qsizetype(row.boxes.size()));
            for (qsizetype i = 0; i < boxes.size() && i < qsizetype(row.boxes.size()); ++i) {
                SCOPED_TRACE(i);
                QString expected = text(row.boxes[size_t(i)].text);
                expected.replace(text("%PATH1%"), page1);
                EXPECT_EQ(boxes[i].text, expected);
                EXPECT_EQ(boxes[i].buttons, row.boxes[size_t(i)].buttons);
            }
            // Every box in one style: the application's title, line feeds as line breaks.
            for (const ScriptedPrompter::Box &box : boxes) {
                EXPECT_EQ(box.title, text("ScrivioInet2"));
                EXPECT_FALSE(box.text.contains(QLatin1Char('\r'))) << box.text.toStdString();
            }

            EXPECT_EQ(view.DocID(), row.docAfter);
            EXPECT_TRUE(view.isIdle());
            EXPECT_TRUE(pending(view).isEmpty()) << pending(view).join(QLatin1Char(',')).toStdString();
            const QJsonObject state = inside(view).automationState();
            EXPECT_EQ(state.value(text("downloadsRunning")).toInt(), 0);
            EXPECT_NE(inside(view).ViewPointer(), 13);

            UiRules::State s;
            s.docID = state.value(text("mDocID")).toInt();
            s.page = qint16(state.value(text("mPage")).toInt());
            s.pageCount = qint16(state.value(text("mPageCount")).toInt());
            s.initialContact = state.value(text("mInitialContact")).toBool();
            // The buttons the toolbar holds (THUMBS and STAR only when the host asks for them).
            QHash<QString, bool> enabled;
            for (const QJsonValue &button : state.value(text("toolbar")).toArray())
                enabled.insert(
                    button.toObject().value(text("key")).toString(), button.toObject().value(text("enabled")).toBool());
            EXPECT_TRUE(enabled.contains(text("CANCEL")) && enabled.contains(text("PAGENEXT")));
            for (const QString &key : UiRules::keys()) {
                SCOPED_TRACE(key.toStdString());
                if (!enabled.contains(key))
                    continue;
                EXPECT_EQ(enabled.value(key), UiRules::enabled(key, s));
                if (row.docAfter == 0) {
                    EXPECT_FALSE(enabled.value(key));
                }
            }
            EXPECT_EQ(state.value(text("pageText")).toString(), UiRules::pageText(s));

            EXPECT_EQ(view.Clear(), 0);
            EXPECT_TRUE(pageFolderFiles(view).isEmpty()) << pageFolderFiles(view).join(QLatin1Char(',')).toStdString();
            EXPECT_TRUE(pagePaths(view).join(QString()).isEmpty());
            EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());

            const qsizetype boxesBefore = prompter.boxes().size();
            const QString next = row.nextFromRowServer ? engineUrl() : goodServer->engineUrl();
            EXPECT_EQ(view.LoadDocumentByDocID(4712, 1, next), 0);
            ASSERT_TRUE(waitIdle(view));
            EXPECT_EQ(prompter.boxes().size(), boxesBefore);
            EXPECT_EQ(view.DocID(), 4712);
            EXPECT_EQ(view.Page(), 1);
            EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 3);
            EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            EXPECT_EQ(pageFolderFiles(view).size(), 1);
        }

        std::unique_ptr<DocServer> goodServer;
        std::unique_ptr<LoopbackHttpServer> http;
    };

    TEST_P(FaultMatrix, ToldOrSilentThenSound)
    {
        const FaultRow &row = GetParam();
        auto view = makeControl();
        for (int answer : row.answers)
            prompter.queue(answer);
        row.provoke(*this, *view);
        expectSoundAfterFault(*view, row);
    }

    const char *const kServerSaid = "The server has sent the following error:\n";

    // An error text of 5000 characters and what the boxes show of it: the first 4096, and a note.
    const QString kLongText(5000, QLatin1Char('e'));
    const std::string kLongShown = std::string(4096, 'e') + " ... [cut: 5000 characters in all]";
    const std::string kLongReportBox = kServerSaid + std::string("-2147219003 DocServer ") + kLongShown;
    const std::string kLongRaisedBox
        = "ScrivioInet.ImageView.ProcessServerResponse reports the following error:\n-2147219003 " + kLongShown;

    const FaultRow kRows[] = {
        {"ConnectionRefused",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, QStringLiteral("http://127.0.0.1:%1/engine").arg(LoopbackHttpServer::closedPort()));
                EXPECT_EQ(f.controlLogLines(text("     InitialContact: Cancelled")).size(), 1);
            },
            {Prompter::OK},
            {{"Unable to reach the image server.\nPlease check your connection to the internet and try again.",
                Prompter::Buttons::OK}},
            0},

        // The server takes the connection and never answers; the user ends the wait with the
        // cancel button, and the load gives up without a box.
        {"SilentServerEndedByCancel",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &) {
                    LoopbackHttpServer::Response response;
                    response.hold = true;
                    return response;
                });
                QTimer clicker;
                bool clicked = false;
                QObject::connect(&clicker, &QTimer::timeout, &view, [&] {
                    if (clicked || http.heldCount() < 1 || !f.pending(view).contains(text("IC")))
                        return;
                    clicked = true;
                    inside(view).tlbImage_ButtonClick(text("CANCEL"));
                });
                clicker.start(10);
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                EXPECT_TRUE(clicked);
                EXPECT_EQ(f.controlLogLines(text("**>>>CancelDownloads CANCELLED REQUEST: IC<<<**")).size(), 1);
                QVariant number, source, description;
                view.GetLastError(number, source, description);
                EXPECT_EQ(number.toInt(), 1);
                EXPECT_EQ(description.toString(), text("Initial Contact failed or was cancelled."));
            },
            {},
            {},
            4711},

        // The same silence for the page only: the cancel button ends its download, and the
        // document stays open without the page.
        {"SilentPageEndedByCancel",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &request) {
                    LoopbackHttpServer::Response response = FaultMatrix::contactOrCount(request);
                    response.hold = FaultMatrix::isPageRequest(request);
                    return response;
                });
                EXPECT_EQ(view.LoadDocumentByDocID(4711, 1, http.urlText(QStringLiteral("/engine"))), 0);
                ASSERT_TRUE(waitUntil([&] { return http.heldCount() == 1 && f.pending(view).size() == 1; }, 30000));
                inside(view).tlbImage_ButtonClick(text("CANCEL"));
                ASSERT_TRUE(f.waitIdle(view));
                EXPECT_EQ(f.controlLogLines(text("**>>>CancelDownloads CANCELLED REQUEST: GP") + kDot + text("4711")
                               + kDot + text("1<<<**"))
                              .size(),
                    1);
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 5);
                EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
                EXPECT_TRUE(FaultMatrix::pageFolderFiles(view).isEmpty());
            },
            {},
            {},
            4711},

        // Half the page arrives, then the connection closes.
        {"DroppedMidBody",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &request) {
                    if (!FaultMatrix::isPageRequest(request))
                        return FaultMatrix::contactOrCount(request);
                    LoopbackHttpServer::Response response;
                    response.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Length: 8000\r\nConnection: close\r\n\r\n"
                        + QByteArray(4000, 'x');
                    return response;
                });
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 5);
                EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
                // The half page is not kept, not even until the document is cleared.
                EXPECT_TRUE(FaultMatrix::pageFolderFiles(view).isEmpty());
            },
            {Prompter::Ignore},
            {{"ScrivioInet.ImageView.AsyncReadComplete reports the following error:\n-2147012865 "
              "Connection closed",
                Prompter::Buttons::AbortRetryIgnore}},
            4711},

        {"EmptyPage",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, f.rowServer({text("--fault-empty=4711:1")}));
                FaultMatrix::expectLastError(view, 1, text("No page returned."));
            },
            {Prompter::OK},
            {{"No page returned.", Prompter::Buttons::OK}},
            0},

        {"SmallErrText",
            [](FaultMatrix &f, ImageView &view) { f.load(view, 4711, f.rowServer({text("--fault-errtext=4711:1")})); },
            {Prompter::OK},
            {{"Internal server error: page 1 of document 4711 could not be delivered.", Prompter::Buttons::OK}},
            0},

        // An ER answer to a page request: the server's message; the document stays open.
        {"ServerErrorForPage",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, f.rowServer({text("--fault-error=4711:1")}));
                EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
                FaultMatrix::expectLastError(
                    view, -2147218974, text("The server failed to answer for page 1 of document 4711."));
            },
            {Prompter::OK},
            {{"The server has sent the following error:\n-2147218974 DocServer The server failed to answer for page 1 "
              "of document 4711.",
                Prompter::Buttons::OK}},
            4711},

        // An ER answer to the page count: the server's message, then the error raised in the
        // response processing, which the user cancels; the page is shown without a count.
        {"ServerErrorForPageCount",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, f.rowServer({text("--fault-error=4711:pc")}));
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 0);
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            },
            {Prompter::OK, Prompter::Cancel},
            {{"The server has sent the following error:\n-2147218974 DocServer The server failed to answer for "
              "document 4711.",
                 Prompter::Buttons::OK},
                {"ScrivioInet.ImageView.ProcessServerResponse reports the following error:\n-2147218974 The server "
                 "failed to answer for document 4711.",
                    Prompter::Buttons::RetryCancel}},
            4711},

        {"WithdrawnDocument",
            [](FaultMatrix &f, ImageView &view) { f.load(view, 4711, f.rowServer({text("--fault-special=4711:pc")})); },
            {Prompter::OK},
            {{"The server has sent the following error:\n-2147218952 DocServer The document has been withdrawn.",
                Prompter::Buttons::OK}},
            0},

        // The withdrawn number in answer to a page says the same: the document is not there. The
        // server's message, once, and the viewer clears.
        {"WithdrawnDocumentForPage",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, f.rowServer({text("--fault-special=4711:1")}));
                EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
            },
            {Prompter::OK},
            {{"The server has sent the following error:\n-2147218952 DocServer The document has been withdrawn.",
                Prompter::Buttons::OK}},
            0},

        // A document the server does not hold: the page count and the page are both answered with
        // the number the viewer clears on; one message, then cleared, and the host reads that error.
        {"UnknownDocument",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 999, f.rowServer({}));
                FaultMatrix::expectLastError(view, -2147218952, text("There is no document 999."));
            },
            {Prompter::OK},
            {{"The server has sent the following error:\n-2147218952 DocServer There is no document 999.",
                Prompter::Buttons::OK}},
            0},

        // A start page beyond the document, asked for before the count arrives: the page is
        // refused, the count still arrives, and the viewer ends on the last page.
        {"StartPageBeyondTheDocument",
            [](FaultMatrix &f, ImageView &view) {
                EXPECT_EQ(view.LoadDocumentByDocID(4711, 9, f.rowServer({text("--fault-delay=1000:4711:pc")})), 0);
                ASSERT_TRUE(f.waitIdle(view));
                EXPECT_EQ(view.Page(), 5);
                EXPECT_EQ(view.PageCount(), 5);
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
                EXPECT_EQ(inside(view).automationState().value(text("pageText")).toString(), text("Page 5 of 5"));
            },
            {Prompter::OK},
            {{"The server has sent the following error:\n-2147218993 DocServer Document 4711 has no page 9.",
                Prompter::Buttons::OK}},
            4711},

        // No server address set: the box says so, in words a person can act on.
        {"NoServerAddress",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, QString());
                EXPECT_TRUE(view.EngineAddress().isEmpty());
                EXPECT_EQ(f.controlLogLines(text("     InitialContact: Cancelled")).size(), 1);
            },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.AsyncReadComplete reports the following error:\n-2147012890 No server address "
              "is set: EngineAddress must name the document server, for example http://host/engine",
                Prompter::Buttons::AbortRetryIgnore}},
            4711},

        // The host moves on to document 13 while document 12's answers are on their way: they
        // are cancelled with their document, and nothing of 12 is kept.
        {"AnswerForReplacedDocument",
            [](FaultMatrix &f, ImageView &view) {
                view.setEngineAddress(f.rowServer({text("--fault-delay=1500:12")}));
                EXPECT_EQ(view.LoadDocumentByDocID(12, 1, QString()), 0);
                EXPECT_EQ(view.LoadDocumentByDocID(13, 1, QString()), 0);
                ASSERT_TRUE(f.waitIdle(view));
                EXPECT_TRUE(f.controlLogLines(text("returned data was for DocID 12")).isEmpty());
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 2);
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
                EXPECT_EQ(FaultMatrix::pageFolderFiles(view).size(), 1);
            },
            {},
            {},
            13},

        // The server refuses the key of the contact, answering under the key the control sent.
        {"WrongKey",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view, 4711, f.rowServer({text("--key=Not The Default")}));
                EXPECT_EQ(f.serverRequests(), QStringList {text("IC")});
                EXPECT_EQ(f.controlLogLines(text("     InitialContact: Cancelled")).size(), 1);
            },
            {Prompter::OK, Prompter::Cancel},
            {{"The server has sent the following error:\n-2147219003 DocServer The key of the initial contact is not "
              "accepted.",
                 Prompter::Buttons::OK},
                {"ScrivioInet.ImageView.ProcessServerResponse reports the following error:\n-2147219003 The key of "
                 "the initial contact is not accepted.",
                    Prompter::Buttons::RetryCancel}},
            4711},

        // The page-count answer changes the delimiter while the first page is on its way: the
        // page still arrives and is shown, and the next request uses the new delimiter.
        {"DelimiterChangedInFlight",
            [](FaultMatrix &f, ImageView &view) {
                f.load(
                    view, 4711, f.rowServer({text("--pc-item=CP'DELIMITER'='~'"), text("--fault-delay=1000:4711:1")}));
                EXPECT_EQ(view.Delimiter(), text("~"));
                f.expectChangedWhilePageOnItsWay(text("DELIMITER"));
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 5);
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
                EXPECT_FALSE(f.pagePaths(view).value(1).isEmpty());
                view.setPage(2);
                ASSERT_TRUE(f.waitIdle(view));
                EXPECT_EQ(f.controlLogLines(text("     Name: GP~4711~2")).size(), 1);
                EXPECT_FALSE(f.pagePaths(view).value(2).isEmpty());
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            },
            {},
            {},
            4711,
            true},

        // The page-count answer changes the key while the first page is on its way.
        {"KeyChangedInFlight",
            [](FaultMatrix &f, ImageView &view) {
                f.load(view,
                    4711,
                    f.rowServer({text("--pc-item=CP'PUBLICKEY'='Second Key 42'"), text("--fault-delay=1000:4711:1")}));
                EXPECT_EQ(view.PublicKey(), text("Second Key 42"));
                f.expectChangedWhilePageOnItsWay(text("PUBLICKEY"));
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
                EXPECT_FALSE(f.pagePaths(view).value(1).isEmpty());
                view.setPage(2);
                ASSERT_TRUE(f.waitIdle(view));
                EXPECT_FALSE(f.pagePaths(view).value(2).isEmpty());
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            },
            {},
            {},
            4711,
            true},

        // A page file of 4 KB that no decoder reads: kept as the page, reported by the display.
        {"PageNotAnImage",
            [](FaultMatrix &f, ImageView &view) {
                writeFile(f.docsDir() + text("/21/1.png"), QByteArray(4096, 'x'));
                f.load(view, 21, f.rowServer({}));
                EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
            },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-9 Invalid file "
              "format.\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            21},

        // A decompression bomb: refused from its declared size before any pixel is allocated.
        {"DecompressionBombTiff",
            [](FaultMatrix &f, ImageView &view) { f.loadRefusedPage(view, 22, "1.tif", bombTiff()); },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-13 The image is too large to "
              "display: 200000 x 200000 pixels would take 4769 MB, more than the limit of 512 "
              "MB.\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            22},

        {"DecompressionBombPng",
            [](FaultMatrix &f, ImageView &view) { f.loadRefusedPage(view, 23, "1.png", bombPng()); },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-13 The image is too large to "
              "display: 200000 x 200000 pixels would take 152588 MB, more than the limit of 512 "
              "MB.\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            23},

        // Answers without end: the contact's text is given up after its first megabyte ...
        {"EndlessContactAnswer",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &) {
                    LoopbackHttpServer::Response response;
                    response.stream = qint64(1) << 30;
                    return response;
                });
                FaultMatrix::startCounting();
                const qint64 before = ProcMemory::residentBytes();
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                FaultMatrix::expectLittleUsed(before, http);
                EXPECT_EQ(f.controlLogLines(text("     InitialContact: Cancelled")).size(), 1);
            },
            {Prompter::Ignore},
            {{"ScrivioInet.ImageView.AsyncReadComplete reports the following error:\n-2147012744 The server's "
              "answer is larger than the limit of 1048576 bytes.",
                Prompter::Buttons::AbortRetryIgnore}},
            4711},

        // ... a page count that declares 2 GB is refused before its body, and the page is shown ...
        {"HugeCountAnswer",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &request) {
                    if (FaultMatrix::isContactRequest(request) || FaultMatrix::isPageRequest(request))
                        return FaultMatrix::sound(request);
                    LoopbackHttpServer::Response response;
                    response.headers = {{"Content-Length", "2000000000"}};
                    response.stream = 2000000000;
                    return response;
                });
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 0);
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            },
            {Prompter::Ignore},
            {{"ScrivioInet.ImageView.AsyncReadComplete reports the following error:\n-2147012744 The server's "
              "answer is larger than the limit of 1048576 bytes.",
                Prompter::Buttons::AbortRetryIgnore}},
            4711},

        // ... and a page ends at the page cap of the settings, its file removed.
        {"EndlessPage",
            [](FaultMatrix &f, ImageView &view) {
                SettingsStore().save(AppInfo::title(), text("Settings"), text("MaxPageAnswerBytes"), text("4194304"));
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &request) {
                    LoopbackHttpServer::Response response = FaultMatrix::sound(request);
                    if (FaultMatrix::isPageRequest(request))
                        response.stream = qint64(1) << 30;
                    return response;
                });
                FaultMatrix::startCounting();
                const qint64 before = ProcMemory::residentBytes();
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                FaultMatrix::expectLittleUsed(before, http);
                EXPECT_EQ(inside(view).automationState().value(text("mPageCount")).toInt(), 5);
                EXPECT_FALSE(inside(view).rasterView()->raster().hasImage());
                EXPECT_TRUE(FaultMatrix::pageFolderFiles(view).isEmpty());
            },
            {Prompter::Ignore},
            {{"ScrivioInet.ImageView.AsyncReadComplete reports the following error:\n-2147012744 The server's "
              "answer is larger than the limit of 4194304 bytes.",
                Prompter::Buttons::AbortRetryIgnore}},
            4711},

        // Bombs refused from their declared size and layout before anything is allocated.
        {"DecompressionBombJpeg",
            [](FaultMatrix &f, ImageView &view) { f.loadRefusedPage(view, 25, "1.jpg", bombJpeg()); },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-13 The image is too large to "
              "display: 32000 x 32000 pixels would take 2930 MB, more than the limit of 512 "
              "MB.\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            25},
        {"DecompressionBombTiff16",
            [](FaultMatrix &f, ImageView &view) { f.loadRefusedPage(view, 26, "1.tif", bombTiff(20000, 16, 8)); },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-13 The image is too large to "
              "display: 20000 x 20000 pixels would take 2289 MB, more than the limit of 512 "
              "MB.\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            26},
        {"DecompressionBombPng16",
            [](FaultMatrix &f, ImageView &view) { f.loadRefusedPage(view, 27, "1.png", bombPng(16)); },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-13 The image is too large to "
              "display: 200000 x 200000 pixels would take 305176 MB, more than the limit of 512 "
              "MB.\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            27},

        // A cut-off JPEG is an error, not a page with its lower part grey.
        {"TruncatedJpeg",
            [](FaultMatrix &f, ImageView &view) { f.loadRefusedPage(view, 24, "1.jpg", truncatedJpeg()); },
            {Prompter::Abort},
            {{"ScrivioInet.ImageView.DisplayPage reports the following error:\n-7 The image data is corrupt or "
              "truncated (the JPEG data ends early).\nmPagePaths(1)='%PATH1%'",
                Prompter::Buttons::AbortRetryIgnore}},
            24},

        // A server text with a line break, a forged log line, NUL and an escape sequence: one log
        // line, the characters written out.
        {"ControlCharactersInServerText",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &request) {
                    if (!FaultMatrix::isContactRequest(request))
                        return FaultMatrix::sound(request);
                    LoopbackHttpServer::Response response;
                    response.body = FaultMatrix::answer(text("IC") + kDot + text("OK") + kDot
                        + text("CP'PrintFee'='1\r\n12/18/2026 10:00:00 PM          forged") + QChar(0) + QChar(27)
                        + text("[31m'"));
                    return response;
                });
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                const QStringList forged = f.controlLogLines(text("forged"));
                ASSERT_EQ(forged.size(), 1);
                EXPECT_TRUE(forged[0].contains(text("changed to '1\\x0D\\x0A12/18/2026 10:00:00 PM          "
                                                    "forged\\x00\\x1B[31m'.")))
                    << forged[0].toStdString();
                EXPECT_FALSE(f.controlLog().contains(QChar(0)) || f.controlLog().contains(QChar(27)));
                EXPECT_TRUE(inside(view).rasterView()->raster().hasImage());
            },
            {},
            {},
            4711},

        // An error text of 5000 characters reaches the boxes and the log cut to 4096.
        {"OverlongServerError",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &) {
                    LoopbackHttpServer::Response response;
                    response.body = FaultMatrix::answer(
                        text("ER") + kDot + text("-2147219003") + kDot + text("DocServer") + kDot + kLongText);
                    return response;
                });
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                for (const QString &line : f.controlLog().split(QLatin1Char('\n')))
                    EXPECT_LT(line.size(), 9000);
            },
            {Prompter::OK, Prompter::Cancel},
            {{kLongReportBox.c_str(), Prompter::Buttons::OK}, {kLongRaisedBox.c_str(), Prompter::Buttons::RetryCancel}},
            4711},

        // A failed contact's detail lines show its address with the key masked.
        {"FailedContactHidesTheKey",
            [](FaultMatrix &f, ImageView &view) {
                LoopbackHttpServer &http = f.rowHttp();
                http.setHandler([](const LoopbackHttpServer::Request &) {
                    LoopbackHttpServer::Response response;
                    response.drop = true;
                    return response;
                });
                f.load(view, 4711, http.urlText(QStringLiteral("/engine")));
                const QStringList target = f.controlLogLines(text("     Target = "));
                ASSERT_EQ(target.size(), 1);
                EXPECT_TRUE(target[0].contains(http.urlText(QStringLiteral("/engine?IC%B7********%B7"))))
                    << target[0].toStdString();
                const QByteArray keyHex
                    = Windows1252::fromText(QString::fromLatin1(ImageViewPrivate::kDefaultPublicKeySettingDefault))
                          .toHex();
                EXPECT_FALSE(f.controlLog().contains(QString::fromLatin1(keyHex), Qt::CaseInsensitive));
            },
            {Prompter::Ignore},
            {{"ScrivioInet.ImageView.AsyncReadComplete reports the following error:\n-2147012865 "
              "Connection closed",
                Prompter::Buttons::AbortRetryIgnore}},
            4711},
    };

    INSTANTIATE_TEST_SUITE_P(
        Faults, FaultMatrix, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<FaultRow> &row) {
            return std::string(row.param.name);
        });

} // namespace

} // namespace scrivio::test
