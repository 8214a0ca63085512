#include "LogService.h"

#include "PlatformError.h"

#include <QFile>
#include <QFileInfo>

namespace scrivio
{

namespace
{

    bool canWrite(const QString &target)
    {
        if (target.isEmpty())
            return false;
        const QFileInfo file(target);
        if (file.exists())
            return file.isFile() && file.isWritable();
        const QFileInfo folder(file.absolutePath());
        return folder.isDir() && folder.isWritable();
    }

} // namespace

LogService &LogService::current()
{
    thread_local LogService service;
    return service;
}

void LogService::start(const QString &target, qint32 mode)
{
    // A file that could never be written is refused up front, and the log stays where it was.
    // Nothing is created here: the file comes with the first line.
    if (mode == 2 && !canWrite(target))
        throw PlatformError(
            75, QStringLiteral("Path/File access error: the log file '%1' cannot be written").arg(target));
    mTarget = target;
    mMode = mode;
}

void LogService::log(const QString &text, qint32 type)
{
    Q_UNUSED(type);
    if (mMode != 2)
        return;
    QFile file(mTarget);
    // The log holds what servers send: a new file is readable by this user only.
    if (mTarget.isEmpty()
        || !file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw PlatformError(75, QStringLiteral("Path/File access error"));
    QByteArray line = text.toUtf8();
    line.append('\n');
    if (file.write(line) != line.size())
        throw PlatformError(75, QStringLiteral("Path/File access error"));
}

} // namespace scrivio
