#include "LogService.h"

#include "PlatformError.h"

#include <QFile>

namespace scrivio
{

LogService &LogService::current()
{
    thread_local LogService service;
    return service;
}

void LogService::start(const QString &target, qint32 mode)
{
    mTarget = target;
    mMode = mode;
}

void LogService::log(const QString &text, qint32 type)
{
    Q_UNUSED(type);
    if (mMode != 2)
        return;
    QFile file(mTarget);
    if (mTarget.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw PlatformError(75, QStringLiteral("Path/File access error"));
    QByteArray line = text.toUtf8();
    line.append('\n');
    if (file.write(line) != line.size())
        throw PlatformError(75, QStringLiteral("Path/File access error"));
}

} // namespace scrivio
