/*
 * Turns a request's entry into one text line and appends it to the log file under a mutex, so
 * lines from different threads cannot interleave; until open succeeds, write drops its entries
 * silently.
 */
#include "RequestLog.h"

#include <QDateTime>

namespace scrivio
{

bool RequestLog::open(const QString &path, QString *error)
{
    std::lock_guard lock(mMutex);
    mFile.setFileName(path);
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = mFile.errorString();
        return false;
    }
    return true;
}

QString RequestLog::format(const QDateTime &time, const Entry &entry)
{
    // Zero stands for an absent number, so page 0 is logged as "-" and page 12 as "12".
    const auto numberOrDash = [](qint32 n) { return n == 0 ? QStringLiteral("-") : QString::number(n); };
    return time.toUTC().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + entry.kind + QLatin1Char(' ')
        + numberOrDash(entry.docId) + QLatin1Char(' ') + numberOrDash(entry.page) + QLatin1Char(' ') + entry.answer
        + QLatin1Char(' ') + QString::number(entry.bytes);
}

void RequestLog::write(const Entry &entry)
{
    std::lock_guard lock(mMutex);
    if (!mFile.isOpen())
        return;
    mFile.write((format(QDateTime::currentDateTimeUtc(), entry) + QLatin1Char('\n')).toUtf8());
    mFile.flush();
}

} // namespace scrivio
