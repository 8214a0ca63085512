#pragma once

#include <QByteArray>
#include <QFile>

namespace scrivio::test
{

// The memory of this process as the kernel counts it (/proc/self/status): what is resident now,
// and the peak since the last resetPeak().
class ProcMemory
{
public:
    static qint64 residentBytes() { return field("VmRSS:"); }
    static qint64 peakBytes() { return field("VmHWM:"); }
    // Starts a new peak at the present resident size.
    static bool resetPeak()
    {
        QFile file(QStringLiteral("/proc/self/clear_refs"));
        return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
    }

private:
    // A "Name:   1234 kB" line of the status file, in bytes; -1 when it is missing.
    static qint64 field(const QByteArray &name)
    {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }
};

} // namespace scrivio::test
