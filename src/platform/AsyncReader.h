#pragma once

#include "AsyncProp.h"
#include "FileWorker.h"
#include "HttpClient.h"
#include "PlatformError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace scrivio
{

class PrivateTempDir;

// The container's background download: AsyncRead starts an HTTP GET and returns at once; the
// answer arrives later, on the event loop, as exactly one AsyncReadComplete per read that was not
// cancelled. Type 2 keeps the body in memory, type 1 writes it to a new file (mode 0600) in the
// file folder. Any HTTP answer, whatever its status, is a completed read whose value is the body;
// a read that gets no answer completes as failed, with the transport error's number. Each type has
// a cap on the body, checked as it streams (and against a declared length before anything
// arrives): a body beyond it ends the read as failed, its partial file removed. Files are written
// on a thread of the reader's own; a completion comes once its file is whole (or removed), and a
// cancelled read's file is gone when CancelAsyncRead returns. Plain http goes
// through the reader's own HttpClient, anything else through the network access manager.
class AsyncReader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 kTypeFile = 1;
    static constexpr qint32 kTypeByteArray = 2;
    // Option bit: always from the server, never from a cache.
    static constexpr qint32 kOptionForceUpdate = 16;

    // Caps on the body, in bytes: answers held in memory, and files.
    static constexpr qint64 kDefaultTextLimit = qint64(1) << 20;
    static constexpr qint64 kDefaultFileLimit = qint64(256) << 20;

    explicit AsyncReader(QObject *parent = nullptr);
    // Pending reads are dropped without completions.
    ~AsyncReader() override;

    // Folder for type 1 files. Unset, the reader makes its own private temp folder when first needed.
    void setFileFolder(const QString &folder) { mFileFolder = folder; }
    QString fileFolder() const;

    // The caps for reads started from now on; a value below 1 restores the default.
    void setLimits(qint64 textBytes, qint64 fileBytes);
    qint64 textLimit() const { return mTextLimit; }
    qint64 fileLimit() const { return mFileLimit; }

    // Throws PlatformError 5 for a type other than 1 or 2. Every other failure (an address that is
    // not http or https, a file that cannot be created, no answer) arrives as a failed completion.
    void AsyncRead(const QString &target, qint32 type, const QString &propertyName, qint32 options);
    // Stops every pending read of that name; none of them completes. A partial file is removed.
    void CancelAsyncRead(const QString &propertyName);
    // The pending reads of that name that have not yet gone out go ahead of the others.
    void preferAsyncRead(const QString &propertyName);
    bool isPending(const QString &propertyName) const;
    int pendingCount() const { return static_cast<int>(mReads.size()); }

    // The one mapping of Qt's network failures to the numbers a download fails with (host not
    // found 0x80072EE7, refused or unreachable 0x80072EFD, timed out 0x80072EE2, cancelled
    // 0x80074004, the others their nearest equivalents). The description is Qt's text.
    static qint32 transportErrorNumber(QNetworkReply::NetworkError error);
    static PlatformError transportError(QNetworkReply::NetworkError error, const QString &qtText);

Q_SIGNALS:
    void AsyncReadComplete(const scrivio::AsyncProp &prop);

private:
    struct Read;
    void onReadyRead(quint64 id);
    void onMetaData(quint64 id);
    void failTooLarge(Read &read);
    void onFinished(quint64 id);
    void take(Read &read, const QByteArray &chunk);
    // From the file thread: a write failed, or the file of a read that has ended is closed (kept)
    // or removed; `failure` is why a file to be kept could not be.
    void onFileFailed(quint64 id, const QString &failure);
    void onFileSettled(quint64 id, bool kept, const QString &failure);
    void onHttpHead(quint64 id, const HttpClient::Head &head);
    void onHttpDone(quint64 id, QNetworkReply::NetworkError error, const QString &text);
    // The end of a read that got an answer (a status) or a transport failure.
    struct Outcome {
        std::optional<int> status;
        QByteArray reason;
        qint64 contentLength = -1;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    };
    void complete(Read &read, const Outcome &outcome);
    void deliver(quint64 id);
    void failLater(quint64 id, const PlatformError &error);
    void drop(Read &read);

    QNetworkAccessManager mNetwork;
    HttpClient mHttp;
    FileWorker mFiles; // type 1 files are made, written and closed on its thread
    QString mFileFolder;
    std::unique_ptr<PrivateTempDir> mOwnFolder;
    std::map<quint64, std::unique_ptr<Read>> mReads;
    quint64 mNextId = 1;
    qint64 mTextLimit = kDefaultTextLimit;
    qint64 mFileLimit = kDefaultFileLimit;
};

} // namespace scrivio
