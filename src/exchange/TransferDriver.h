#pragma once

#include "AsyncProp.h"
#include "TransferHost.h"
#include "cClientHandlers.h"

#include <QObject>
#include <QString>

#include <optional>

namespace scrivio
{

class AsyncReader;
class PlatformError;

// The control's side of the server exchange: turns the requests built by Packager2 into
// downloads through the container's AsyncReader, keeps the identifiers in flight in the
// control's pending set, receives every completion, drops answers that belong to another
// document, and routes the rest to response processing or into the page cache. The handlers of
// Packager2's events write the contact state, the page count and the properties the server
// orders. Procedures return 0 or the error number recorded under "ScrivioInet.ImageView.<name>".
class TransferDriver : public QObject
{
    Q_OBJECT
public:
    // Mouse pointer while a request is on its way: arrow with hourglass.
    static constexpr int kPointerBusy = 13;
    // The server's number for "this document is gone": the viewer clears itself.
    static constexpr qint32 kServerWithdrawn = qint32(0x80040000u) + 2552;
    // Answers below this size (bytes) are read as text before they are taken for a page.
    static constexpr qint32 kSmallAnswerKilobytes = 3;

    TransferDriver(TransferHost &host, AsyncReader &reader, TransferState state, QObject *parent = nullptr);
    ~TransferDriver() override;

    // Returns only when the contact has been accepted (0) or definitely failed or been cancelled
    // (non-zero); while waiting it yields to the event loop, without a time limit.
    qint32 DoInitialContact();
    // Both return as soon as their download has started; the answer arrives through AsyncReadComplete.
    qint32 GetPageCount(qint32 DocID);
    qint32 FetchPageFromServer(qint32 DocID, qint16 page);
    qint32 CancelDownloads();
    // Clear's part: every download of the document (page count, pages) is cancelled, quietly, so
    // that no file of it arrives afterwards. A pending initial contact belongs to the control, not
    // to the document, and goes on.
    void cancelDocumentDownloads();
    // The end of the control: every download, the contact too, is cancelled quietly.
    void cancelAllDownloads();

    void AsyncReadComplete(const scrivio::AsyncProp &prop);
    qint32 ProcessServerResponse(const scrivio::AsyncProp &prop);

    // The address a request travels to: engineAddress + "?" + request. Every occurrence of the
    // delimiter in the request, and every byte outside the characters an address may carry, is
    // written as "%" and the two hex digits of its single-byte code page value; nothing else is
    // changed. The result is plain ASCII, ready for QUrl in its tolerant (default) mode. QUrl puts
    // an escaped unreserved character (letters, digits, "-._~") back as itself on the wire, which
    // an address reader takes for the same thing.
    static QString requestAddress(const QString &engineAddress, const QString &request, const QString &delimiter);
    // The initial contact's address for the log, with its key field replaced by a mask.
    static QString maskedContactAddress(const QString &engineAddress, const QString &request, const QString &delimiter);
    static QString keyMask() { return QStringLiteral("********"); }
    // A text from the server made fit for a log line or a box: every control character (and the
    // line and paragraph separators) written as \xHH or \uHHHH, so that it can neither start a
    // line of its own nor reach a terminal, and anything beyond kServerTextShown characters cut,
    // with a note of how long it was.
    static QString serverText(const QString &text);
    static constexpr qsizetype kServerTextShown = 4096;

    static QString GetAppTitle();
    static QString GetAppMajor();
    static QString GetAppMinor();
    static QString GetAppRevision();

    cClientHandlers &packager() { return Packager2; }
    // True while a procedure of the driver is on the stack (the contact wait, a completion):
    // the driver and its reader must not be destroyed until it has returned.
    bool isBusy() const { return mBusy > 0; }

private:
    void Packager2_InitialContact(bool success);
    void Packager2_PageCount(qint16 count);
    void Packager2_PropertyChanged(const QString &name, const QString &value);
    void Packager2_ServerErrorReport(qint32 number, const QString &text1, const QString &text2);

    void log(const QString &text, qint32 type) const;
    void addPending(const QString &id);
    void enableCancel();
    void message(const QString &text);
    // A refused page answer ends the page downloads; the page count and the contact go on.
    void cancelPageDownloads();
    void cancelPending(const QStringList &ids, bool logged);
    // Packager2's result as an error: the server's own report when it sent this number, else
    // the error the error object holds for it.
    [[noreturn]] void raiseResult(qint32 result) const;
    qint32 processAnswer(const QString &text);
    void transportReaction(qint32 number);
    static bool isTransportReactionNumber(qint32 number);

    TransferHost &mHost;
    AsyncReader &mReader;
    TransferState mState;
    cClientHandlers Packager2;

    struct ServerReport {
        qint32 number;
        QString text1;
        QString text2;
    };
    std::optional<ServerReport> mLastServerReport;
    // The address of the last initial contact with its key field masked, for the log.
    QString mContactTargetForLog;
    int mBusy = 0;
};

} // namespace scrivio
