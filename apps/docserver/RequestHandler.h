#pragma once

#include "DocumentStore.h"
#include "FaultPlan.h"
#include "PageSource.h"
#include "RequestLog.h"
#include "ServerOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace scrivio
{

// The server side of the wire format, without the transport: takes the query of one
// GET /engine?<request> and works out the answer. Requests:
//   initial contact  "IC" d HEX(key) d ENC(login d machine d title d major d minor d revision)
//   page count       ENC("PC" d login d machine d DocID)
//   get page         ENC("GP" d login d machine d DocID d page [d "1"])
// Answers (ENC = hex of RC4 under the key, fresh key stream each time):
//   ENC("IC" d "OK" [d item]...), ENC("PC" d "OK" d count [d item]...),
//   ENC("ER" d number d source d text), or the page file with its leading bytes reversed.
// Safe to call from several threads at once.
class RequestHandler
{
public:
    // Server error numbers sent in ER answers (object-error base + 2501 ...).
    static constexpr qint32 kErrKeyRefused = qint32(0x80040000u) + 2501;
    static constexpr qint32 kErrBadRequest = qint32(0x80040000u) + 2502;
    // An unknown document is answered with the number the viewer reads as "this document is not
    // there" (it shows the message once and clears itself), the same as a withdrawn one.
    static constexpr qint32 kErrNoDocument = qint32(0x80040000u) + 2552;
    static constexpr qint32 kErrNoPage = qint32(0x80040000u) + 2511;
    static constexpr qint32 kErrUnreadablePage = qint32(0x80040000u) + 2512;
    static constexpr qint32 kErrServerFault = qint32(0x80040000u) + 2530;
    // The number the viewer answers by clearing itself (after showing the server's message).
    static constexpr qint32 kErrWithdrawn = qint32(0x80040000u) + 2552;

    struct Answer {
        enum class Kind { Text, Page, Empty, Drop };
        Kind kind = Kind::Text;
        QByteArray body; // a text answer
        PageSource page; // a page answer, read as it is sent
        QByteArray contentType = "text/plain";
        int delayMs = 0;
        QString summary; // answer kind for the log: IC-OK, PC-OK, PAGE, ER:<number>, ...
    };

    explicit RequestHandler(const ServerOptions &options);

    bool openLog(const QString &path, QString *error) { return mLog.open(path, error); }
    const DocumentStore &store() const { return mStore; }

    // rawQuery: the bytes after "?" as they came in the request line, percent-escapes and all.
    Answer handle(const QByteArray &rawQuery);
    // A request for another path than /engine; logged.
    void logNotFound();

    // The request text: percent-escapes decoded to bytes, then read as UTF-8 when the bytes are
    // valid UTF-8 (a client that sent the delimiter as %C2%B7), else as the single-byte code page
    // (the delimiter raw or as %B7). The rest of a request is plain ASCII either way.
    static QString decodeQuery(const QByteArray &rawQuery);

private:
    struct Request;
    Answer answerRequest(Request &request);
    Answer serverError(const Request &request, qint32 number, const QString &text) const;
    Answer textAnswer(const Request &request, const QStringList &fields) const;
    static QStringList readableItems(const Request &request, const QStringList &items);
    Request parse(const QString &text) const;

    ServerOptions mOptions;
    DocumentStore mStore;
    FaultPlan mFaults;
    RequestLog mLog;
    // Keys and delimiters requests may use: the configured ones and any announced to the viewer
    // through PublicKey / Delimiter property items.
    QStringList mKeys;
    QList<QChar> mDelimiters;
};

} // namespace scrivio
