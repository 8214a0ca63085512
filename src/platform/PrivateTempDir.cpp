/*
 * Makes one private folder per object under the system temp folder and clears out folders left by
 * ended processes. The constructor checks the parent folder, creates its own folder, takes a lock
 * on the owner file inside it and only then scans the parent for leftovers. The scan reads a
 * process id from each folder name and deletes a folder only when that process is gone, no lock is
 * held and the folder belongs to this user.
 */
#include "PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivio
{

namespace
{

    QString templateFor(const QString &parent)
    {
        return parent + QLatin1Char('/') + PrivateTempDir::namePrefix()
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
    }

    bool processIsAlive(qint64 pid)
    {
        if (pid <= 0)
            return true; // not a name of ours: treat as in use
        // Signal 0 delivers nothing and only tests whether the process can be reached. A failure
        // other than ESRCH, such as EPERM for another user's process, still counts as alive.
        if (::kill(static_cast<pid_t>(pid), 0) == 0)
            return true;
        return errno != ESRCH;
    }

    // "scrivio-<pid>-<rest>" gives pid; anything else gives 0.
    qint64 pidOf(const QString &name)
    {
        const QString prefix = PrivateTempDir::namePrefix();
        if (!name.startsWith(prefix))
            return 0;
        const qsizetype dash = name.indexOf(QLatin1Char('-'), prefix.size());
        // Rejects a missing second dash (-1), an empty id and an empty rest. In "scrivio-4711-ab"
        // the prefix ends at 8 and the dash is at 12, so the four characters between them give
        // 4711.
        if (dash <= prefix.size() || dash == name.size() - 1)
            return 0;
        bool ok = false;
        const qint64 pid = QStringView(name).mid(prefix.size(), dash - prefix.size()).toLongLong(&ok);
        return ok ? pid : 0;
    }

    // True when some process holds the owner lock of the folder.
    bool ownerLockHeld(const QString &folder)
    {
        const QByteArray file = QFile::encodeName(folder + QLatin1Char('/') + PrivateTempDir::ownerFileName());
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        // LOCK_NB makes the probe return at once instead of waiting for the owner. If the probe
        // itself gets the lock, closing the descriptor gives it back.
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }

} // namespace

QString PrivateTempDir::systemTempFolder(QString *why)
{
    // Qt gives an empty path for a $TMPDIR that does not exist; an empty path would mean the
    // working directory to every file function, so it is refused here.
    const QString named = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
    const QString path = QDir::tempPath();
    const QFileInfo info(path);
    QString reason;
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        reason = QStringLiteral("The temporary folder \"%1\" does not exist.").arg(named);
    else if (!info.isDir())
        reason = QStringLiteral("The temporary folder \"%1\" is not a folder.").arg(path);
    else if (!info.isWritable())
        reason = QStringLiteral("The temporary folder \"%1\" cannot be written.").arg(path);
    if (why)
        *why = reason;
    return reason.isEmpty() ? path : QString();
}

PrivateTempDir::PrivateTempDir()
{
    // Also sets mError: the reason on failure, an empty text on success.
    const QString parent = systemTempFolder(&mError);
    if (parent.isEmpty())
        return;
    mDir.emplace(templateFor(parent));
    if (!mDir->isValid()) {
        mError = QStringLiteral("No private folder can be made in the temporary folder \"%1\": %2")
                     .arg(parent, mDir->errorString());
        mDir.reset();
        return;
    }
    const QByteArray file = QFile::encodeName(mDir->filePath(ownerFileName()));
    // The descriptor stays open for the object's lifetime because the lock lasts only as long as
    // it does. O_CLOEXEC keeps a program started from this process from inheriting it and holding
    // the lock on.
    mOwnerFd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mOwnerFd >= 0)
        ::flock(mOwnerFd, LOCK_EX | LOCK_NB);
    removeAbandoned(parent);
}

PrivateTempDir::~PrivateTempDir()
{
    // Members are destroyed after this body, so the lock is released first and mDir then deletes
    // the folder.
    if (mOwnerFd >= 0)
        ::close(mOwnerFd);
}

int PrivateTempDir::removeAbandoned(const QString &parentFolder)
{
    int removed = 0;
    if (parentFolder.isEmpty() || !QDir::isAbsolutePath(parentFolder))
        return removed;
    const QDir parent(parentFolder);
    const QStringList names
        = parent.entryList({namePrefix() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const qint64 pid = pidOf(name);
        // Id 0 marks a name that does not fit the pattern. The lock is tested last, for folders
        // whose process id looks dead here but may be live in another process namespace.
        if (pid == 0 || processIsAlive(pid) || ownerLockHeld(parent.filePath(name)))
            continue;
        const QByteArray local = QFile::encodeName(parent.filePath(name));
        struct stat st {
        };
        // Only a real folder (not a link to one) that belongs to this user.
        if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // A folder that could be removed only in part is not counted.
        if (QDir(parent.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace scrivio
