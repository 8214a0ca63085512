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
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }

} // namespace

PrivateTempDir::PrivateTempDir()
    : mDir(templateFor(QDir::tempPath()))
{
    if (mDir.isValid()) {
        const QByteArray file = QFile::encodeName(mDir.filePath(ownerFileName()));
        mOwnerFd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mOwnerFd >= 0)
            ::flock(mOwnerFd, LOCK_EX | LOCK_NB);
    }
    removeAbandoned(QDir::tempPath());
}

PrivateTempDir::~PrivateTempDir()
{
    if (mOwnerFd >= 0)
        ::close(mOwnerFd);
}

int PrivateTempDir::removeAbandoned(const QString &parentFolder)
{
    int removed = 0;
    const QDir parent(parentFolder);
    const QStringList names
        = parent.entryList({namePrefix() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const qint64 pid = pidOf(name);
        if (pid == 0 || processIsAlive(pid) || ownerLockHeld(parent.filePath(name)))
            continue;
        const QByteArray local = QFile::encodeName(parent.filePath(name));
        struct stat st {
        };
        // Only a real folder (not a link to one) that belongs to this user.
        if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (QDir(parent.filePath(name)).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace scrivio
