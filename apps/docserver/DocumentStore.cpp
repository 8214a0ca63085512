#include "DocumentStore.h"

#include "TiffPages.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace scrivio
{
namespace
{

    // What changes a document's page list: names added, removed or renamed in its folder, the
    // folder or TIFF file itself removed or moved, a TIFF file written.
    constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
        | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

    class UniqueFd
    {
    public:
        UniqueFd() = default;
        explicit UniqueFd(int fd)
            : mFd(fd)
        {
        }
        ~UniqueFd()
        {
            if (mFd >= 0)
                ::close(mFd);
        }
        UniqueFd(UniqueFd &&other) noexcept
            : mFd(std::exchange(other.mFd, -1))
        {
        }
        UniqueFd &operator=(UniqueFd &&other) noexcept
        {
            std::swap(mFd, other.mFd);
            return *this;
        }
        int get() const { return mFd; }
        int release() { return std::exchange(mFd, -1); }
        explicit operator bool() const { return mFd >= 0; }

    private:
        int mFd = -1;
    };

    // Opens `relative` (names separated by "/") beneath the folder `root`. A link is followed only
    // while it stays beneath root; one leading out (or any absolute link) fails with EXDEV or ELOOP.
    // Where the kernel lacks openat2, no link is followed at all: each name is opened with
    // O_NOFOLLOW, which keeps every step beneath root because no name is "." or "..".
    int openBeneath(int root, const QByteArray &relative, int flags)
    {
        static std::atomic<bool> withoutOpenat2 {false};
        // openat2 refuses flags that do not apply, such as O_NOCTTY with O_PATH.
        flags |= (flags & O_PATH) ? O_CLOEXEC : O_CLOEXEC | O_NOCTTY;
        if (!withoutOpenat2) {
            open_how how {};
            how.flags = quint64(flags);
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            int fd;
            do
                fd = int(::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how));
            while (fd < 0 && (errno == EINTR || errno == EAGAIN));
            if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
                return fd;
            withoutOpenat2 = true;
        }
        const QList<QByteArray> names = relative.split('/');
        UniqueFd dir;
        int at = root;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i].isEmpty() || names[i] == "." || names[i] == "..") {
                errno = EXDEV;
                return -1;
            }
            const bool last = i == names.size() - 1;
            const int fd = ::openat(
                at, names[i].constData(), last ? flags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || last)
                return fd;
            dir = UniqueFd(fd);
            at = dir.get();
        }
        errno = ENOENT;
        return -1;
    }

    // "12.png" -> 12; anything not of the form <positive number>.<extension> -> 0.
    int pageNumberOf(const QByteArray &fileName)
    {
        const qsizetype dot = fileName.indexOf('.');
        if (dot <= 0 || dot == fileName.size() - 1 || fileName.at(0) == '0')
            return 0;
        int n = 0;
        for (qsizetype i = 0; i < dot; ++i) {
            const char c = fileName.at(i);
            if (c < '0' || c > '9')
                return 0;
            n = n * 10 + (c - '0');
            if (n > 0x7FFF)
                return 0;
        }
        return n;
    }

    // The folder or file itself: a document replaced by another of the same number is another
    // inode.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity &) const = default;
    };

} // namespace

struct DocumentStore::Opened {
    UniqueFd fd; // the document's folder, or its multi-page TIFF file
    bool multiPage = false;
    QByteArray name; // "4711" or "4714.tif", beneath the served folder
    Identity identity;
    explicit operator bool() const { return bool(fd); }
};

struct DocumentStore::Listing {
    Identity identity;
    int watch = -1; // the change watch on the folder or file; -1: none, list again next time
    int count = 0;
    std::vector<QByteArray> names; // page n's file name at n - 1 (folder documents)
};

DocumentStore::DocumentStore(QString folder)
    : mFolder(std::move(folder))
{
    if (!mFolder.isEmpty())
        mRoot = ::open(QFile::encodeName(mFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    mChanges = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

DocumentStore::~DocumentStore()
{
    if (mRoot >= 0)
        ::close(mRoot);
    if (mChanges >= 0)
        ::close(mChanges);
}

void DocumentStore::forgetChangedListings() const
{
    if (mChanges < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(mChanges, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                mListings.clear();
                continue;
            }
            std::erase_if(mListings, [event](const auto &entry) { return entry.second->watch == event->wd; });
        }
    }
}

DocumentStore::Opened DocumentStore::openDocument(qint32 docId) const
{
    Opened document;
    if (docId < 1 || mRoot < 0)
        return document;
    const QByteArray number = QByteArray::number(docId);
    struct stat info {
    };
    document.fd = UniqueFd(openBeneath(mRoot, number, O_RDONLY | O_DIRECTORY));
    if (document.fd && ::fstat(document.fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        document.name = number;
        document.identity = {info.st_dev, info.st_ino};
        return document;
    }
    for (const char *ext : {".tif", ".tiff", ".TIF", ".TIFF"}) {
        // O_NONBLOCK: opening a FIFO put there must not wait for a writer; it is refused below.
        document.fd = UniqueFd(openBeneath(mRoot, number + ext, O_RDONLY | O_NONBLOCK));
        if (document.fd && ::fstat(document.fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
            document.multiPage = true;
            document.name = number + ext;
            document.identity = {info.st_dev, info.st_ino};
            return document;
        }
    }
    document.fd = UniqueFd();
    return document;
}

std::shared_ptr<const DocumentStore::Listing> DocumentStore::listing(qint32 docId, const Opened &document) const
{
    // Listing under the lock: a change that comes after the watch is set but before the listing is
    // stored must still find it to forget.
    std::lock_guard lock(mMutex);
    forgetChangedListings();
    const auto found = mListings.find(docId);
    if (found != mListings.end() && found->second->identity == document.identity && found->second->watch >= 0)
        return found->second;
    auto fresh = std::make_shared<Listing>();
    fresh->identity = document.identity;
    // Watched before it is listed, so no change after the listing goes unseen; the watch is set
    // through the open descriptor, on exactly what was opened.
    if (mChanges >= 0) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(document.fd.get());
        fresh->watch = ::inotify_add_watch(mChanges, self.constData(), kWatchedChanges);
    }
    if (document.multiPage) {
        fresh->count = TiffPages::pageCount(document.fd.get());
    } else if (DIR *dir = ::fdopendir(::fcntl(document.fd.get(), F_DUPFD_CLOEXEC, 0))) {
        ::rewinddir(dir);
        std::map<int, QByteArray> firstByName;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            const int n = pageNumberOf(name);
            if (n < 1)
                continue;
            bool regular = entry->d_type == DT_REG;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                // A link counts when it leads to a file beneath the folder.
                const UniqueFd target(openBeneath(mRoot, document.name + '/' + name, O_PATH));
                struct stat info {
                };
                regular = target && ::fstat(target.get(), &info) == 0 && S_ISREG(info.st_mode);
            }
            if (!regular)
                continue;
            const auto [it, inserted] = firstByName.try_emplace(n, name);
            if (!inserted && name < it->second)
                it->second = name;
        }
        ::closedir(dir);
        for (auto it = firstByName.begin(); it != firstByName.end() && it->first == fresh->count + 1; ++it) {
            fresh->names.push_back(it->second);
            ++fresh->count;
        }
    }
    mListings[docId] = fresh;
    return fresh;
}

std::optional<int> DocumentStore::pageCount(qint32 docId) const
{
    const Opened document = openDocument(docId);
    if (!document)
        return std::nullopt;
    return listing(docId, document)->count;
}

DocumentStore::Page DocumentStore::page(qint32 docId, qint16 pageNumber) const
{
    Page result;
    const Opened document = openDocument(docId);
    if (!document)
        return result;
    const std::shared_ptr<const Listing> pages = listing(docId, document);
    if (document.multiPage) {
        result.fileName = QFile::decodeName(document.name) + QStringLiteral(" page ") + QString::number(pageNumber);
        if (pages->count == 0) {
            result.status = PageStatus::Unreadable;
            result.reason = QStringLiteral("not a readable TIFF file");
            return result;
        }
        if (pageNumber < 1 || pageNumber > pages->count) {
            result.status = PageStatus::NoPage;
            return result;
        }
        QByteArray bytes = TiffPages::extractPage(document.fd.get(), pageNumber, &result.reason);
        result.status = bytes.isEmpty() ? PageStatus::Unreadable : PageStatus::Ok;
        result.source = PageSource::fromBytes(std::move(bytes));
        return result;
    }

    if (pageNumber < 1 || pageNumber > pages->count) {
        result.status = PageStatus::NoPage;
        return result;
    }
    const QByteArray &name = pages->names[size_t(pageNumber - 1)];
    result.fileName = QFile::decodeName(name);
    // The name was listed earlier; what it names now is opened and then checked.
    UniqueFd file(openBeneath(mRoot, document.name + '/' + name, O_RDONLY | O_NONBLOCK));
    if (!file) {
        const int error = errno;
        // Gone since the listing, or become a link out of the folder: no such page.
        if (error == ENOENT || error == EXDEV || error == ELOOP) {
            result.status = PageStatus::NoPage;
        } else {
            result.status = PageStatus::Unreadable;
            result.reason = QString::fromLocal8Bit(std::strerror(error));
        }
        return result;
    }
    struct stat info {
    };
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = PageStatus::Unreadable;
        result.reason = QStringLiteral("not a regular file");
        return result;
    }
    result.source = PageSource::fromFile(file.release(), qint64(info.st_size));
    result.status = PageStatus::Ok;
    return result;
}

} // namespace scrivio
