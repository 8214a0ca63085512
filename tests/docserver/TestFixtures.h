#pragma once

#include "DocServer.h"
#include "ServerOptions.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace scrivio::test
{

// The default wire settings the viewer starts with.
inline QString defaultKey()
{
    return QString::fromUtf16(kDefaultKeyText);
}
inline QString middleDot()
{
    return QString(QChar(0x00B7));
}

// A noisy RGB PNG file of the given size: real image bytes, large enough (several KB) that the
// viewer takes it for a page and not for a text answer.
QByteArray noisePng(int width, int height, quint32 seed);

// A small multi-page TIFF: page 1 bilevel G4 (40 x 30), page 2 8-bit gray LZW (24 x 20), page 3
// bilevel PackBits (33 x 17). Each page's pixels follow a pattern fixed by its page number.
QByteArray threePageTiff();

// Decoded rows of one page of a TIFF file held in memory (strip-organised, 1 or 8 bits, one
// sample), for comparing pixels; plus the tags the tests look at.
struct TiffPageInfo {
    int pages = 0; // directories in the file
    quint32 width = 0, height = 0;
    quint16 compression = 0, bitsPerSample = 0;
    float xResolution = 0;
    QByteArray pixels;
};
std::optional<TiffPageInfo> readTiffPage(const QByteArray &file, int page);

// A documents folder in a temp dir: 4711/1.png ... 5.png, and 4714.tif (threePageTiff).
struct DocsFolder {
    DocsFolder();
    QTemporaryDir temp;
    QString docs; // the folder served
    QList<QByteArray> pages4711; // the five page files as written
    QByteArray tiff4714;
};

// Raw HTTP against the server: the query goes out byte for byte, nothing escaped.
struct HttpAnswer {
    bool received = false; // false: the connection failed or was closed without an answer
    int status = 0;
    QByteArray body;
};
HttpAnswer httpGet(int port, const QByteArray &pathAndQuery);
HttpAnswer engineGet(int port, const QByteArray &query);

// Request and answer texts as the viewer's protocol object builds and reads them.
QString requestIC(const QString &key = defaultKey(), const QString &delimiter = middleDot());
QString requestPC(qint32 docId, const QString &key = defaultKey(), const QString &delimiter = middleDot());
QString requestGP(qint32 docId,
    qint16 page,
    const QString &key = defaultKey(),
    const QString &delimiter = middleDot(),
    bool noR = true);
// The request text as the single-byte code page puts it on the wire.
QByteArray wire(const QString &request);
// Hex of RC4 under the key, deciphered: the answer's plain text.
QString decipher(const QByteArray &body, const QString &key = defaultKey());
// ENC(plain) as a request text.
QString encipher(const QString &plain, const QString &key = defaultKey());

// A started in-process server; the test fails when it cannot start.
std::unique_ptr<DocServer> startServer(const ServerOptions &options, const ConnectionLimits &limits = {});
ServerOptions optionsFor(const QString &docs, const QStringList &extraArguments = {});

// Starts the scrivio-docserver program and reads its first line: the engine address, empty when
// no READY line came.
QString startProgram(QProcess &process, const QStringList &arguments);

// The peak resident memory of a process, from /proc (VmHWM), in bytes; -1 when unknown.
qint64 peakMemory(qint64 pid);

// A TCP connection to 127.0.0.1 that sends exactly what a test says and nothing else: the hostile
// clients (silent, trickling, oversized) and raw looks at the answers.
class RawConnection
{
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return mFd >= 0; }
    // Sends all of bytes; false once the server has closed or reset the connection.
    bool send(const QByteArray &bytes);
    // Whether the server still holds the connection: nothing from it, not closed (does not wait).
    bool heldByServer() const;
    // Waits up to pollMs for the server to close the connection; what it sent meanwhile is kept.
    bool closedWithin(int pollMs);
    // Reads until the server closes the connection (or the deadline passes); everything it sent.
    QByteArray readAll(int timeoutMs = 60000);
    const QByteArray &received() const { return mReceived; }

private:
    int mFd = -1;
    QByteArray mReceived;
    bool mClosed = false;
};

} // namespace scrivio::test
