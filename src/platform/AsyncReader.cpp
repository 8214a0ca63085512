#include "AsyncReader.h"

#include "AppInfo.h"
#include "PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace scrivio
{

namespace
{

    // A type 1 read's file, written through its descriptor: no buffering of its own, and no more
    // system calls than the open, the writes and the close. It is made by the first write, as
    // "<prefix>-XXXXXX.dat" (six random letters and digits) that no one else had, readable and
    // writable by its owner only. The first failure ends its use and keeps its reason.
    class PageFile
    {
    public:
        explicit PageFile(QString prefix)
            : mPrefix(std::move(prefix))
        {
        }
        PageFile(const PageFile &) = delete;
        PageFile &operator=(const PageFile &) = delete;
        ~PageFile() { closeFile(); }

        const QString &path() const { return mPath; }
        // Empty until something failed.
        const QString &failure() const { return mFailure; }

        bool write(const QByteArray &bytes)
        {
            if (!mFailure.isEmpty() || !make())
                return false;
            const char *at = bytes.constData();
            qsizetype left = bytes.size();
            while (left > 0) {
                const ssize_t n = ::write(mFd, at, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return fail(kWriteFailure, n < 0 ? errno : ENOSPC);
                at += n;
                left -= n;
            }
            return true;
        }

        // Makes the file if no byte came (an empty answer is an empty file) and closes it; false
        // when anything failed, the system's report of a late write failure among them.
        bool finish()
        {
            if (!mFailure.isEmpty() || !make())
                return false;
            return closeFile() || fail(kWriteFailure, errno);
        }

        // Closes the file and leaves it to whoever was given its name.
        void release()
        {
            closeFile();
            mPath.clear();
        }

        // Closes and removes the file, if there is one.
        void remove()
        {
            closeFile();
            if (!mPath.isEmpty())
                ::unlink(QFile::encodeName(mPath).constData());
            mPath.clear();
        }

    private:
        static constexpr const char *kCreateFailure = "Cannot create the download file: ";
        static constexpr const char *kWriteFailure = "Cannot write the download file: ";

        bool make()
        {
            if (mFd >= 0 || !mPath.isEmpty())
                return true;
            static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            constexpr quint32 kLetterCount = sizeof kLetters - 1;
            for (int attempt = 0; attempt < 16; ++attempt) {
                QString name = mPrefix + QLatin1Char('-');
                quint64 bits = QRandomGenerator::global()->generate64();
                for (int i = 0; i < 6; ++i) {
                    name += QLatin1Char(kLetters[bits % kLetterCount]);
                    bits /= kLetterCount;
                }
                name += QStringLiteral(".dat");
                const QByteArray local = QFile::encodeName(name);
                const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    mFd = fd;
                    mPath = name;
                    return true;
                }
                if (errno != EEXIST)
                    break; // not a name taken by another file: another name would fail the same way
            }
            return fail(kCreateFailure, errno);
        }

        bool fail(const char *what, int error)
        {
            mFailure = QLatin1String(what) + qt_error_string(error);
            return false;
        }

        // False when the system reports a late write failure (errno tells it).
        bool closeFile()
        {
            if (mFd < 0)
                return true;
            const int rc = ::close(mFd);
            mFd = -1;
            return rc == 0 || errno == EINTR;
        }

        const QString mPrefix;
        int mFd = -1;
        QString mPath;
        QString mFailure;
    };

} // namespace

struct AsyncReader::Read {
    quint64 id = 0;
    QString propertyName;
    QString target;
    qint32 type = 0;
    qint64 limit = 0;
    QNetworkReply *reply = nullptr; // child of mNetwork; released with deleteLater
    quint64 http = 0; // the request of mHttp, while it runs
    HttpClient::Head head;
    // Type 1: the page file in the file folder. Once a task for it has gone to mFiles, only that
    // thread touches it until the task that settles it has reported back, or mFiles is drained.
    std::shared_ptr<PageFile> file;
    bool fileBusy = false;
    int status = 0; // the HTTP status of a type 1 answer, while its file is settled

    QByteArray data;
    qint64 bytesRead = 0;
    // Set when the reader itself ends the transfer (cap passed, write failed); it takes precedence
    // over the error that the abort leaves on the reply.
    std::optional<PlatformError> localError;
    std::optional<AsyncProp> result; // set once the read has ended, until it is delivered
};

namespace
{

    constexpr qint64 kReadBufferBytes = qint64(1) << 20;

    // Saturates instead of wrapping: a count of 3000000000 is reported as 2147483647.
    qint32 clamp32(qint64 n)
    {
        return static_cast<qint32>(std::min<qint64>(n, std::numeric_limits<qint32>::max()));
    }

    // Qt reports some HTTP answers as errors; those are answers all the same.
    bool errorComesFromHttpStatus(QNetworkReply::NetworkError e)
    {
        // These are Qt's enum values, not HTTP statuses: ContentNotFoundError is 203 and counts as
        // an answer, HostNotFoundError is 3 and does not. The two errors named singly lie outside
        // the ranges.
        const int code = static_cast<int>(e);
        return (code >= 201 && code <= 299) || code >= 401 || e == QNetworkReply::ProtocolInvalidOperationError
            || e == QNetworkReply::ProxyAuthenticationRequiredError;
    }

    // A file name part made from the property name, so that a folder listing shows what each file is.
    QString fileStem(const QString &propertyName)
    {
        QString stem;
        // Everything but ASCII letters and digits becomes an underscore, so the name cannot add a
        // path separator: "my/prop.1" gives "my_prop_1". At most 40 characters are kept.
        for (const QChar c : propertyName) {
            if (stem.size() >= 40)
                break;
            const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
            stem.append(plain ? c : QLatin1Char('_'));
        }
        return stem.isEmpty() ? QStringLiteral("read") : stem;
    }

} // namespace

AsyncReader::AsyncReader(QObject *parent)
    : QObject(parent)
{
}

AsyncReader::~AsyncReader()
{
    // Runs while mNetwork is still alive. The entries themselves go with the map, but their files
    // would stay on disk without drop, because auto-removal is off.
    for (auto &[id, read] : mReads)
        drop(*read);
}

void AsyncReader::setLimits(qint64 textBytes, qint64 fileBytes)
{
    mTextLimit = textBytes > 0 ? textBytes : kDefaultTextLimit;
    mFileLimit = fileBytes > 0 ? fileBytes : kDefaultFileLimit;
}

QString AsyncReader::fileFolder() const
{
    if (!mFileFolder.isEmpty())
        return mFileFolder;
    return mOwnFolder ? mOwnFolder->path() : QString();
}

// Content and server errors are listed too, although onFinished treats them as answers when a
// status came with them; they get here only without one. A value outside the list gives the
// internal error at the end.
qint32 AsyncReader::transportErrorNumber(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::NoError:
        return 0;
    case E::HostNotFoundError:
        return err::kHostNotFound;
    case E::ConnectionRefusedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
        return err::kCannotConnect;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return err::kTimedOut;
    case E::OperationCanceledError:
        return err::kCancelled;
    case E::RemoteHostClosedError:
        return err::kConnectionReset;
    case E::SslHandshakeFailedError:
        return err::kSecureChannel;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return err::kRedirectFailed;
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::UnknownProxyError:
        return err::kProxyUnreachable;
    case E::ProxyAuthenticationRequiredError:
    case E::AuthenticationRequiredError:
        return err::kLoginFailure;
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError:
        return err::kAccessDenied;
    case E::ContentNotFoundError:
    case E::ContentGoneError:
        return err::kResourceNotFound;
    case E::ProtocolUnknownError:
        return err::kUnrecognizedScheme;
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
    case E::ContentReSendError:
    case E::ContentConflictError:
    case E::UnknownContentError:
    case E::InternalServerError:
    case E::OperationNotImplementedError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
        return err::kInvalidServerResponse;
    }
    return err::kInternetInternal;
}

PlatformError AsyncReader::transportError(QNetworkReply::NetworkError error, const QString &qtText)
{
    return PlatformError(transportErrorNumber(error), qtText);
}

void AsyncReader::AsyncRead(const QString &target, qint32 type, const QString &propertyName, qint32 options)
{
    if (type != kTypeFile && type != kTypeByteArray)
        throw PlatformError::standard(err::kInvalidArgument);

    auto owned = std::make_unique<Read>();
    Read &read = *owned;
    read.id = mNextId++;
    read.propertyName = propertyName;
    read.target = target;
    read.type = type;
    read.limit = type == kTypeFile ? mFileLimit : mTextLimit;
    mReads.emplace(read.id, std::move(owned));

    const QUrl url(target);
    // Only the web: an address must never read local files or other schemes.
    // A target that is only a query ("?IC...") was built on an empty server address.
    if (target.isEmpty() || target.startsWith(QLatin1Char('?'))) {
        failLater(read.id,
            PlatformError(err::kUnrecognizedScheme,
                QStringLiteral("No server address is set: EngineAddress must name the document server, "
                               "for example http://host/engine")));
        return;
    }
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        failLater(read.id,
            PlatformError(err::kUnrecognizedScheme,
                QStringLiteral("Protocol \"") + url.scheme() + QStringLiteral("\" is unknown")));
        return;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        failLater(read.id, PlatformError(err::kInvalidUrl, QStringLiteral("The URL is invalid: ") + target));
        return;
    }

    if (type == kTypeFile) {
        QString folder = mFileFolder;
        if (folder.isEmpty()) {
            if (!mOwnFolder)
                mOwnFolder = std::make_unique<PrivateTempDir>();
            folder = mOwnFolder->path();
        }
        if (folder.isEmpty()) { // never a file name relative to the working directory
            failLater(read.id,
                PlatformError(
                    err::kWriteFault, QStringLiteral("Cannot create the download file: ") + mOwnFolder->errorString()));
            return;
        }
        // The file itself is made once the answer comes, off the path of a caller starting many
        // reads in a row; a folder it could not be made in fails the read before anything is sent.
        const QFileInfo info(folder);
        if (!info.isDir() || !info.isWritable()) {
            failLater(read.id,
                PlatformError(err::kWriteFault,
                    QStringLiteral("Cannot create the download file: the folder \"%1\" is missing or not writable")
                        .arg(folder)));
            return;
        }
        read.file = std::make_shared<PageFile>(folder + QLatin1Char('/') + fileStem(propertyName));
    }

    const QString userAgent = AppInfo::title() + QLatin1Char('/') + AppInfo::versionText();
    const quint64 id = read.id;
    if (HttpClient::handles(url)) {
        HttpClient::Headers headers {{"User-Agent", userAgent.toLatin1()}};
        if (options & kOptionForceUpdate)
            headers << qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache"))
                    << qMakePair(QByteArray("Pragma"), QByteArray("no-cache"));
        // The body as sent, never unpacked on the way in: the cap counts what is stored.
        headers << qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity"))
                << qMakePair(QByteArray("Accept-Language"), QByteArray("en-US,*"));
        HttpClient::Handlers handlers;
        handlers.head = [this, id](const HttpClient::Head &head) { onHttpHead(id, head); };
        handlers.body = [this, id](const QByteArray &chunk) {
            const auto it = mReads.find(id);
            if (it != mReads.end() && it->second->http != 0 && !it->second->localError)
                take(*it->second, chunk);
        };
        handlers.done
            = [this, id](QNetworkReply::NetworkError error, const QString &text) { onHttpDone(id, error, text); };
        read.http = mHttp.get(url, headers, std::move(handlers));
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    if (options & kOptionForceUpdate) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
    }
    // The body as sent, never unpacked on the way in: the cap counts what is stored.
    request.setRawHeader("Accept-Encoding", "identity");
    read.reply = mNetwork.get(request);
    // Qt's own buffer stays small too: the network is read only as fast as the body is taken.
    read.reply->setReadBufferSize(std::min<qint64>(read.limit + 1, kReadBufferBytes));
    connect(read.reply, &QNetworkReply::metaDataChanged, this, [this, id] { onMetaData(id); });
    connect(read.reply, &QNetworkReply::readyRead, this, [this, id] { onReadyRead(id); });
    connect(read.reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
}

void AsyncReader::onReadyRead(quint64 id)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || !it->second->reply)
        return;
    Read &read = *it->second;
    if (read.localError) { // ended: what still arrives before the abort takes effect is dropped
        if (read.reply->isOpen())
            read.reply->skip(read.reply->bytesAvailable());
        return;
    }
    // At most one byte beyond the cap is taken, which is enough to know it was passed (and no
    // more than has arrived: read() sizes its buffer by what it is asked for).
    take(read, read.reply->read(std::min(read.reply->bytesAvailable(), read.limit - read.bytesRead + 1)));
}

void AsyncReader::take(Read &read, const QByteArray &chunk)
{
    read.bytesRead += chunk.size();
    if (read.bytesRead > read.limit) {
        failTooLarge(read);
        return;
    }
    if (read.type == kTypeByteArray) {
        read.data.append(chunk);
        return;
    }
    // The file is made and written on the file thread; its first failure ends the read from here.
    read.fileBusy = true;
    mFiles.post(
        [this, id = read.id, file = read.file, chunk] {
            if (file->failure().isEmpty() && !file->write(chunk)) {
                QMetaObject::invokeMethod(
                    this, [this, id, failure = file->failure()] { onFileFailed(id, failure); }, Qt::QueuedConnection);
            }
        },
        chunk.size());
}

void AsyncReader::onFileFailed(quint64 id, const QString &failure)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || it->second->localError || it->second->result)
        return;
    Read &read = *it->second;
    read.localError = PlatformError(err::kWriteFault, failure);
    if (read.reply) {
        read.reply->abort(); // finished follows and reports the local error
    } else if (read.http != 0) {
        mHttp.abort(read.http);
        read.http = 0;
        complete(read, {});
    }
}

void AsyncReader::onHttpHead(quint64 id, const HttpClient::Head &head)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || it->second->http == 0)
        return;
    it->second->head = head;
    if (head.contentLength > it->second->limit)
        failTooLarge(*it->second);
}

void AsyncReader::onHttpDone(quint64 id, QNetworkReply::NetworkError error, const QString &text)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || it->second->http == 0)
        return;
    Read &read = *it->second;
    read.http = 0;
    Outcome outcome;
    if (error == QNetworkReply::NoError)
        outcome.status = read.head.status;
    outcome.reason = read.head.reason;
    outcome.contentLength = read.head.contentLength;
    outcome.error = error;
    outcome.errorText = text;
    complete(read, outcome);
}

void AsyncReader::onMetaData(quint64 id)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || !it->second->reply || it->second->localError)
        return;
    // Spares the transfer when the declared length is already over the cap; a length equal to it
    // is allowed. Without the header, the count in onReadyRead decides alone.
    const QVariant length = it->second->reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > it->second->limit)
        failTooLarge(*it->second);
}

void AsyncReader::failTooLarge(Read &read)
{
    read.localError = PlatformError(err::kInvalidServerResponse,
        QStringLiteral("The server's answer is larger than the limit of %1 bytes.").arg(read.limit));
    read.data.clear();
    read.data.squeeze();
    if (read.reply) {
        read.reply->abort(); // finished follows and reports the local error; the file goes with it
    } else if (read.http != 0) {
        mHttp.abort(read.http);
        read.http = 0;
        complete(read, {});
    }
}

void AsyncReader::onFinished(quint64 id)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || !it->second->reply)
        return;
    onReadyRead(id); // whatever is still buffered
    Read &read = *it->second;
    QNetworkReply *reply = read.reply;
    read.reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    Outcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.error = reply->error();
    if (status.isValid() && (outcome.error == QNetworkReply::NoError || errorComesFromHttpStatus(outcome.error)))
        outcome.status = status.toInt();
    outcome.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        outcome.contentLength = length.toLongLong();
    outcome.errorText = reply->errorString();
    complete(read, outcome);
}

void AsyncReader::complete(Read &read, const Outcome &outcome)
{
    AsyncProp prop;
    prop.PropertyName = read.propertyName;
    prop.Target = read.target;
    prop.AsyncType = read.type;
    prop.BytesRead = clamp32(read.bytesRead);
    prop.BytesMax = outcome.contentLength >= 0 ? clamp32(outcome.contentLength) : prop.BytesRead;

    bool keepFile = false;
    if (read.localError) {
        prop.setError(*read.localError);
    } else if (outcome.status) {
        prop.Status = QString::number(*outcome.status) + QLatin1Char(' ') + QString::fromLatin1(outcome.reason);
        if (read.type == kTypeByteArray)
            prop.setValue(read.data, *outcome.status);
        keepFile = read.type == kTypeFile;
        read.status = *outcome.status;
    } else {
        prop.setError(
            transportError(outcome.error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : outcome.error,
                outcome.errorText));
    }
    read.data.clear();
    read.result = std::move(prop);
    const quint64 id = read.id;
    if (read.file) {
        // The file is closed (or removed) behind its writes; the completion follows from there, so
        // that it finds the file whole, or gone.
        read.fileBusy = true;
        mFiles.post([this, id, file = read.file, keepFile] {
            const bool kept = keepFile && file->finish();
            if (!kept)
                file->remove();
            // A file that was to be kept and could not be is the read's failure.
            const QString failure = keepFile && !kept ? file->failure() : QString();
            QMetaObject::invokeMethod(
                this, [this, id, kept, failure] { onFileSettled(id, kept, failure); }, Qt::QueuedConnection);
        });
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, id] { deliver(id); }, Qt::QueuedConnection);
}

void AsyncReader::onFileSettled(quint64 id, bool kept, const QString &failure)
{
    const auto it = mReads.find(id);
    if (it == mReads.end())
        return; // cancelled meanwhile: the file went with it
    Read &read = *it->second;
    read.fileBusy = false;
    if (kept) {
        read.result->setValue(QDir::cleanPath(read.file->path()), read.status);
        read.file->release();
    } else if (!failure.isEmpty()) {
        read.result->setError(PlatformError(err::kWriteFault, failure));
    }
    deliver(id);
}

// Ends a read that never got a reply. The failure goes through the same queue as a finished
// download, so the caller of AsyncRead has returned to the event loop before the signal comes.
void AsyncReader::failLater(quint64 id, const PlatformError &error)
{
    const auto it = mReads.find(id);
    if (it == mReads.end())
        return;
    Read &read = *it->second;
    AsyncProp prop;
    prop.PropertyName = read.propertyName;
    prop.Target = read.target;
    prop.AsyncType = read.type;
    prop.setError(error);
    read.result = std::move(prop);
    QMetaObject::invokeMethod(
        this, [this, id] { deliver(id); }, Qt::QueuedConnection);
}

void AsyncReader::deliver(quint64 id)
{
    const auto it = mReads.find(id);
    if (it == mReads.end() || !it->second->result)
        return;
    // Moved out first, because the erase destroys the Read. With the entry gone, a handler that
    // starts a read of the same name finds no old one pending.
    const AsyncProp prop = std::move(*it->second->result);
    mReads.erase(it);
    // Last: a handler may start or cancel reads (use deleteLater to end the reader from one).
    Q_EMIT AsyncReadComplete(prop);
}

void AsyncReader::drop(Read &read)
{
    if (read.http != 0) {
        mHttp.abort(read.http);
        read.http = 0;
    }
    if (read.reply) {
        read.reply->disconnect(this);
        read.reply->abort();
        read.reply->deleteLater();
        read.reply = nullptr;
    }
    if (!read.file)
        return;
    // The file thread may still hold the file: its tasks run first, and the file is gone on return.
    if (read.fileBusy)
        mFiles.drain();
    read.file->remove();
}

void AsyncReader::CancelAsyncRead(const QString &propertyName)
{
    // Names may repeat, so the whole map is walked; erase returns the next valid position.
    for (auto it = mReads.begin(); it != mReads.end();) {
        if (it->second->propertyName == propertyName) {
            drop(*it->second);
            it = mReads.erase(it);
        } else {
            ++it;
        }
    }
}

void AsyncReader::preferAsyncRead(const QString &propertyName)
{
    for (const auto &[id, read] : mReads) {
        if (read->propertyName == propertyName && read->http != 0)
            mHttp.prefer(read->http);
    }
}

bool AsyncReader::isPending(const QString &propertyName) const
{
    // Includes reads that have ended but whose completion is still queued.
    for (const auto &[id, read] : mReads) {
        if (read->propertyName == propertyName)
            return true;
    }
    return false;
}

} // namespace scrivio
