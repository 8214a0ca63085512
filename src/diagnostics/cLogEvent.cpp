/*
 * Filters diagnostic events and passes the rest to the thread's LogService, which holds the mode
 * and the target. Neither is cached here, so each query reads the service, and each start or stop
 * changes it for its other users too. LogEvent and StopLogging turn a PlatformError into a
 * returned number through CaptureError, while StartLogging lets it reach the caller.
 */
#include "cLogEvent.h"

#include "LogService.h"
#include "PlatformError.h"
#include "cUtilities.h"

#include <QDateTime>
#include <QLocale>

namespace scrivio
{

cLogEvent::cLogEvent(QObject *parent)
    : QObject(parent)
{
    StopLogging();
    mMinimumEventLevel = kInformation;
}

cLogEvent::~cLogEvent()
{
    // StopLogging returns a service failure as a number, so a PlatformError does not escape the
    // destructor.
    StopLogging();
}

qint32 cLogEvent::LogMode() const
{
    return LogService::current().mode();
}

void cLogEvent::setLogMode(qint32 mode)
{
    if (mode == LogMode())
        return;
    if (IsLogging())
        StopLogging();
    StartLogging(QString(), mode);
}

QString cLogEvent::LogPath() const
{
    return LogService::current().target();
}

void cLogEvent::setLogPath(const QString &path)
{
    if (path == LogPath())
        return;
    if (IsLogging())
        StopLogging();
    qint32 keep = -1;
    StartLogging(path, keep);
}

bool cLogEvent::IsLogging() const
{
    return LogMode() != 1;
}

qint32 cLogEvent::StartLogging(const QString &target, qint32 &mode)
{
    LogService &service = LogService::current();
    const QString useTarget = target.isEmpty() ? service.target() : target;
    if (mode == -1)
        mode = service.mode();
    service.start(useTarget, mode);
    return 0;
}

qint32 cLogEvent::StopLogging()
{
    try {
        LogService &service = LogService::current();
        service.start(service.target(), 1);
    } catch (const PlatformError &e) {
        return CaptureError(e, QStringLiteral("cLogEvent.StopLogging"));
    }
    return 0;
}

QString cLogEvent::generalDateTimeFormat(const QLocale &locale)
{
    // The general form is the short date, then the time with its seconds, as the locale writes
    // them ("12/18/2026 1:09:36 PM" in US English, "18.12.26 13:09:36" in German). The locale's
    // long time carries a time-zone name, which a log line does not need: its "t" fields go.
    const QString time = locale.timeFormat(QLocale::LongFormat);
    // Letters inside single quotes are literal text, so a quoted t stays and an unquoted one goes.
    // HH:mm:ss (t) becomes HH:mm:ss (), and the steps below drop the empty brackets and the space
    // before them.
    QString kept;
    bool quoted = false;
    for (const QChar c : time) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        kept.append(c);
    }
    kept = kept.trimmed();
    kept.remove(QStringLiteral("()"));
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + kept.trimmed();
}

QString cLogEvent::timestampField()
{
    const QString stamp = QLocale().toString(QDateTime::currentDateTime(), generalDateTimeFormat(QLocale()));
    return cUtilities::PadString(stamp, 30, QStringLiteral(" "));
}

qint32 cLogEvent::LogEvent(const QString &text, qint32 type)
{
    try {
        if (!IsLogging())
            return 0;
        // A larger type is less important: at level 2, types 1 and 2 pass and 4 is dropped. A
        // dropped event returns 0, just as a written one does.
        if (type > mMinimumEventLevel)
            return 0;
        LogService &service = LogService::current();
        const QString line = service.mode() == 2 ? timestampField() + QLatin1Char(' ') + text : text;
        service.log(line, type);
    } catch (const PlatformError &e) {
        return CaptureError(e, QStringLiteral("cLogEvent.LogEvent"));
    }
    return 0;
}

void cLogEvent::GetLastError(qint32 &number, QString &source, QString &description) const
{
    number = mLastErrorNumber;
    source = mLastErrorSource;
    description = mLastErrorDescription;
}

// A later success does not reset these fields, so GetLastError reports the most recent failure,
// not the outcome of the last call.
qint32 cLogEvent::CaptureError(const PlatformError &error, const QString &source)
{
    mLastErrorNumber = error.number();
    mLastErrorDescription = error.description();
    mLastErrorSource = source;
    return mLastErrorNumber;
}

} // namespace scrivio
