#pragma once

// What the soak run samples of its own process: open descriptors, threads, resident memory, CPU
// time, and the private temp folders this process has under the system temp folder.
#include "PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace scrivio::bench
{

struct ProcessSample {
    int cycle = 0;
    int fds = 0;
    int sockets = 0; // of fds
    int threads = 0;
    qint64 rssKb = 0;
    qint64 heapKb = 0; // allocated and not yet freed
    int tempFolders = 0;
    int tempFiles = 0;
    qint64 tempBytes = 0;
};

// A field of /proc/self/status ("VmRSS", "Threads") read as a number; -1 when absent.
inline qint64 procStatusField(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            const QByteArray value = line.mid(key.size()).trimmed();
            const qsizetype blank = value.indexOf(' ');
            return (blank < 0 ? value : value.left(blank)).toLongLong();
        }
    }
    return -1;
}

// Open descriptors and how many of them are sockets, not counting the one the listing holds.
inline void sampleDescriptors(ProcessSample &sample)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList names = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    sample.fds = int(names.size()) - 1;
    for (const QString &name : names) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++sample.sockets;
    }
}

inline qint64 heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
}

// The private temp folders of this process ("scrivio-<pid>-*") and the files in them, without
// the lock file every folder holds for as long as it lives.
inline void sampleTempFolders(ProcessSample &sample)
{
    const QString prefix
        = PrivateTempDir::namePrefix() + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    const QDir temp(QDir::tempPath());
    for (const QString &name :
        temp.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        ++sample.tempFolders;
        QDirIterator it(temp.filePath(name), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.fileName() == PrivateTempDir::ownerFileName() && info.path() == temp.filePath(name))
                continue;
            ++sample.tempFiles;
            sample.tempBytes += info.size();
        }
    }
}

inline ProcessSample sampleProcess(int cycle)
{
    ProcessSample sample;
    sample.cycle = cycle;
    sampleDescriptors(sample);
    sample.heapKb = heapInUseKb();
    sample.threads = int(procStatusField("Threads"));
    sample.rssKb = procStatusField("VmRSS");
    sampleTempFolders(sample);
    return sample;
}

// User plus system CPU time of the whole process (every thread), in microseconds.
inline qint64 processCpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

} // namespace scrivio::bench
