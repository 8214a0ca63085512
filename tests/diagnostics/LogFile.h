#pragma once

#include "LogService.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace scrivio::test
{

// A log file in a temp folder, read back from disk, with the thread's log service switched off
// (its target cleared) before and after each test, since the service outlives every cLogEvent.
class LogFileFixture
{
public:
    LogFileFixture() { LogService::current().start(QString(), 1); }
    ~LogFileFixture() { LogService::current().start(QString(), 1); }

    QString path(const QString &name = QStringLiteral("control.log")) const { return mDir.filePath(name); }
    bool exists(const QString &name = QStringLiteral("control.log")) const { return QFile::exists(path(name)); }
    // The entries as written: the file split at line feeds, without the empty piece after the last.
    QStringList lines(const QString &name = QStringLiteral("control.log")) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
    // The message part of each entry written in mode 2 (after the 30-column field and one space).
    QStringList messages(const QString &name = QStringLiteral("control.log")) const
    {
        QStringList result;
        for (const QString &line : lines(name))
            result.append(line.mid(31));
        return result;
    }

private:
    QTemporaryDir mDir;
};

} // namespace scrivio::test
