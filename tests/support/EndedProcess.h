#pragma once

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace scrivio::test
{

// The id of a process that has certainly ended.
inline qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    EXPECT_TRUE(p.waitForStarted());
    const qint64 pid = p.processId();
    EXPECT_TRUE(p.waitForFinished());
    return pid;
}

} // namespace scrivio::test
