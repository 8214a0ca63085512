/*
 * Builds the test documents and speaks the server's protocol for the tests, over real sockets.
 * Images are computed from fixed formulas, so expected bytes and pixels are known without stored
 * files; DocsFolder writes them to disk and keeps copies to compare with. Request texts come from
 * a fresh cClientHandlers, can be turned into single bytes by wire, and go out through httpGet or
 * RawConnection; decipher makes an enciphered answer readable again. A server runs either inside
 * the test process or as a child whose READY line gives its address.
 */
#include "TestFixtures.h"

#include "TiffMemoryStream.h"
#include "Windows1252.h"
#include "cClientHandlers.h"
#include "clsRC4.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scrivio::test
{
namespace
{

    // Called for the bilevel pages 1 and 3 only. Page 1 is black where x * (y + 1) divides by 7,
    // so column 0 and row 6 are solid; page 3 has diagonal stripes three pixels apart.
    bool pattern(int page, int x, int y)
    {
        return page == 1 ? (x * y + x) % 7 == 0 : (x + y) % 3 == 0;
    }

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

} // namespace

// The same seed gives the same pixels. Noise hardly compresses, so the file stays near 3 bytes a
// pixel: 41 x 40 pixels give about 4,900 bytes.
QByteArray noisePng(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The unsigned state wraps modulo 2^32 by definition. Its top 24 bits become red,
            // green and blue under full alpha; the low bits of such a generator repeat after short
            // periods and are dropped.
            state = state * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray threePageTiff()
{
    struct Page {
        int width, height;
        quint16 compression, bits;
    };
    const Page pages[]
        = {{40, 30, COMPRESSION_CCITTFAX4, 1}, {24, 20, COMPRESSION_LZW, 8}, {33, 17, COMPRESSION_PACKBITS, 1}};
    TiffMemoryStream stream;
    TIFF *tif = stream.open("w");
    for (int n = 1; n <= 3; ++n) {
        const Page &p = pages[n - 1];
        // TIFFSetField is variadic and cannot convert its arguments, so each cast must give the
        // type libtiff reads for that tag.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(tif,
            TIFFTAG_PHOTOMETRIC,
            p.bits == 1 ? uint16_t(PHOTOMETRIC_MINISWHITE) : uint16_t(PHOTOMETRIC_MINISBLACK));
        // The gray page is cut into strips of 8 rows, so its 20 rows make three strips of 8, 8 and
        // 4; a bilevel page is one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.bits == 1 ? p.height : 8));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(100 * n));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(100 * n));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(n - 1), uint16_t(3));
        const int rowBytes = p.bits == 1 ? (p.width + 7) / 8 : p.width;
        for (int y = 0; y < p.height; ++y) {
            // The row starts zeroed because black bits are only ORed in, leftmost pixel in the
            // highest bit: x = 10 sets 0x20 in byte 1. Unused bits at the end stay 0, as on page
            // 3, whose 33 pixels take 5 bytes.
            QByteArray row(rowBytes, '\0');
            for (int x = 0; x < p.width; ++x) {
                if (p.bits == 8)
                    row[x] = char((x * 10 + y * 3) % 256);
                else if (pattern(n, x, y))
                    row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
            }
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return stream.data();
}

// Pages count from 1. The result is empty when the bytes do not open as a TIFF, the page does not
// exist or a row fails to decode.
std::optional<TiffPageInfo> readTiffPage(const QByteArray &file, int page)
{
    TiffMemoryStream stream(file);
    TIFF *tif = stream.open("r");
    if (!tif)
        return std::nullopt;
    TiffPageInfo info;
    info.pages = int(TIFFNumberOfDirectories(tif));
    if (!TIFFSetDirectory(tif, tdir_t(page - 1))) {
        TIFFClose(tif);
        return std::nullopt;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &info.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &info.xResolution);
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    info.pixels.resize(lineSize * info.height);
    bool ok = true;
    for (uint32_t y = 0; ok && y < info.height; ++y)
        ok = TIFFReadScanline(tif, info.pixels.data() + lineSize * y, y, 0) >= 0;
    TIFFClose(tif);
    if (!ok)
        return std::nullopt;
    return info;
}

DocsFolder::DocsFolder()
{
    docs = temp.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs + QStringLiteral("/4711"));
    for (int page = 1; page <= 5; ++page) {
        // Width and seed both follow the page number, so the pages differ from each other and a
        // wrong page shows in a comparison.
        pages4711 << noisePng(40 + page, 40, quint32(page));
        writeFile(QStringLiteral("%1/4711/%2.png").arg(docs).arg(page), pages4711.last());
    }
    tiff4714 = threePageTiff();
    writeFile(docs + QStringLiteral("/4714.tif"), tiff4714);
}

HttpAnswer httpGet(int port, const QByteArray &pathAndQuery)
{
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_keep_alive(false);
    client.set_read_timeout(std::chrono::seconds(120));
    const httplib::Result result = client.Get(pathAndQuery.toStdString());
    HttpAnswer answer;
    // An error status still counts as received; only a failed exchange leaves the flag false and
    // the status 0.
    if (!result)
        return answer;
    answer.received = true;
    answer.status = result->status;
    answer.body = QByteArray::fromStdString(result->body);
    return answer;
}

HttpAnswer engineGet(int port, const QByteArray &query)
{
    return httpGet(port, QByteArrayLiteral("/engine?") + query);
}

QString requestIC(const QString &key, const QString &delimiter)
{
    cClientHandlers handlers;
    QString request, id;
    EXPECT_EQ(handlers.BuildReqIC(delimiter,
                  key,
                  QStringLiteral("jsmith"),
                  QStringLiteral("WS17"),
                  QStringLiteral("ScrivioInet2"),
                  QStringLiteral("2"),
                  QStringLiteral("2"),
                  QStringLiteral("6"),
                  request,
                  id),
        0);
    return request;
}

QString requestPC(qint32 docId, const QString &key, const QString &delimiter)
{
    cClientHandlers handlers;
    QString request, id;
    EXPECT_EQ(
        handlers.BuildReqPC(delimiter, key, QStringLiteral("jsmith"), QStringLiteral("WS17"), docId, request, id), 0);
    return request;
}

QString requestGP(qint32 docId, qint16 page, const QString &key, const QString &delimiter, bool noR)
{
    cClientHandlers handlers;
    QString request, id;
    EXPECT_EQ(handlers.BuildReqGP(
                  delimiter, key, QStringLiteral("jsmith"), QStringLiteral("WS17"), docId, page, request, id, noR),
        0);
    return request;
}

// The middle dot leaves as the single byte B7, where UTF-8 would make it C2 B7.
QByteArray wire(const QString &request)
{
    return Windows1252::fromText(request);
}

QString decipher(const QByteArray &body, const QString &key)
{
    clsRC4 rc4;
    return rc4.DecryptString(Windows1252::toText(body), key, true);
}

QString encipher(const QString &plain, const QString &key)
{
    clsRC4 rc4;
    return rc4.EncryptString(plain, key, true);
}

std::unique_ptr<DocServer> startServer(const ServerOptions &options, const ConnectionLimits &limits)
{
    auto server = std::make_unique<DocServer>(options, limits);
    QString error;
    EXPECT_TRUE(server->start(&error)) << error.toStdString();
    EXPECT_GT(server->port(), 0);
    return server;
}

ServerOptions optionsFor(const QString &docs, const QStringList &extraArguments)
{
    ServerOptions options;
    QString error;
    EXPECT_TRUE(options.parse(QStringList {QStringLiteral("--docs"), docs} + extraArguments, &error))
        << error.toStdString();
    return options;
}

QString startProgram(QProcess &process, const QStringList &arguments)
{
    process.start(QStringLiteral(SCRIVIO_DOCSERVER_EXE), arguments);
    if (!process.waitForStarted(30000))
        return {};
    QDeadlineTimer deadline(30000);
    // The wait ends with a full line, the deadline or the child's exit. At least 1 ms is passed,
    // as the remaining time can reach 0 between the test and the call.
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    return line.startsWith(QLatin1String("READY ")) ? line.mid(6) : QString();
}

qint64 peakMemory(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

RawConnection::RawConnection(int port)
{
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (mFd >= 0 && ::connect(mFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(mFd);
        mFd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (mFd >= 0)
        ::close(mFd);
}

bool RawConnection::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (mFd >= 0 && done < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(mFd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return mFd >= 0;
}

bool RawConnection::heldByServer() const
{
    char byte = 0;
    // MSG_PEEK leaves the byte in place for a later read. Only "would block" means open and
    // silent; waiting data, a close and a connection that was never made all give false.
    const ssize_t n = ::recv(mFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool RawConnection::closedWithin(int pollMs)
{
    while (!mClosed) {
        pollfd p {mFd, POLLIN, 0};
        if (::poll(&p, 1, pollMs) <= 0)
            return false;
        char buffer[4096];
        // Both data and a close make the socket readable, and recv tells them apart: 0 is an
        // orderly close, and an error that is no reason to retry, such as a reset, counts as
        // closed too.
        const ssize_t n = ::recv(mFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            mReceived.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            mClosed = true;
    }
    return true;
}

// What earlier closedWithin calls received is part of the result.
QByteArray RawConnection::readAll(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!mClosed && !deadline.hasExpired())
        closedWithin(int(std::max<qint64>(1, deadline.remainingTime())));
    return mReceived;
}

} // namespace scrivio::test
