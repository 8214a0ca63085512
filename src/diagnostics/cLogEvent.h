#pragma once

#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QLocale;
QT_END_NAMESPACE

namespace scrivio
{

class PlatformError;

// The control's diagnostic event log: filters events by importance, puts a 30-column timestamp
// field in front of each one while writing to a file, and hands it to the thread's LogService.
// Event types: 1 error, 2 warning, 4 information. Modes: 1 off, 2 to file, -1 keep the current one.
class cLogEvent : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 kError = 1;
    static constexpr qint32 kWarning = 2;
    static constexpr qint32 kInformation = 4;

    explicit cLogEvent(QObject *parent = nullptr);
    ~cLogEvent() override;

    qint32 LogMode() const;
    void setLogMode(qint32 mode);
    QString LogPath() const;
    void setLogPath(const QString &path);
    bool IsLogging() const;

    // An empty target keeps the current one; a mode of -1 keeps the current mode and is written
    // back into `mode`.
    qint32 StartLogging(const QString &target, qint32 &mode);
    qint32 StopLogging();

    void setMinimumEventLevel(qint32 level) { mMinimumEventLevel = level; }
    qint32 MinimumEventLevel() const { return mMinimumEventLevel; }

    // 0, or the number of a failure of the service (recorded for GetLastError, never raised).
    qint32 LogEvent(const QString &text, qint32 type);
    void GetLastError(qint32 &number, QString &source, QString &description) const;

    // The timestamp field as LogEvent writes it: the current local time in the general
    // date-and-time form of the user's locale (QLocale()), padded to 30.
    static QString timestampField();
    // That form as a QDateTime format of the locale: its short date, a space, its time with seconds.
    static QString generalDateTimeFormat(const QLocale &locale);

private:
    qint32 CaptureError(const PlatformError &error, const QString &source);

    qint32 mMinimumEventLevel = kInformation;
    qint32 mLastErrorNumber = 0;
    QString mLastErrorSource;
    QString mLastErrorDescription;
};

} // namespace scrivio
