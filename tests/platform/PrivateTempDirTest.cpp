#include "PrivateTempDir.h"

#include "EndedProcess.h"
#include "EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace scrivio;
using scrivio::test::endedPid;

TEST(PrivateTempDir, IsPrivateAndGoneWhenDestroyed)
{
    QString path;
    {
        PrivateTempDir dir;
        ASSERT_TRUE(dir.isValid());
        path = dir.path();
        const QFileInfo info(path);
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith(
            QStringLiteral("scrivio-") + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        EXPECT_EQ(info.permissions() & others, QFile::Permissions());
        EXPECT_TRUE(info.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PrivateTempDir second;
        EXPECT_NE(second.path(), path);
        // Both are in use: a cleaner in any process leaves them alone.
        PrivateTempDir::removeAbandoned(QDir::tempPath());
        EXPECT_TRUE(QFileInfo::exists(second.path()));
        EXPECT_TRUE(QFileInfo::exists(path));
        QFile file(dir.filePath(QStringLiteral("page.dat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PrivateTempDir, RemovesOnlyFoldersOfEndedProcesses)
{
    QTemporaryDir parent;
    QTemporaryDir outside;
    ASSERT_TRUE(parent.isValid() && outside.isValid());
    QFile keep(outside.filePath(QStringLiteral("keep.dat")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString dead = QString::number(endedPid());
    const QString live = QString::number(QCoreApplication::applicationPid());
    const QDir p(parent.path());
    for (const QString &name : {QStringLiteral("scrivio-") + dead + QStringLiteral("-abc123"),
             QStringLiteral("scrivio-") + live + QStringLiteral("-abc123"),
             QStringLiteral("scrivio-1-abc123"), // init: always alive
             QStringLiteral("scrivio-x12-abc"),
             QStringLiteral("scrivio-") + dead,
             QStringLiteral("other-") + dead + QStringLiteral("-abc")})
        ASSERT_TRUE(p.mkpath(name));
    QFile inside(p.filePath(QStringLiteral("scrivio-") + dead + QStringLiteral("-abc123/page.dat")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    // A link that looks like a left-behind folder is not followed.
    const QString link = p.filePath(QStringLiteral("scrivio-") + dead + QStringLiteral("-link"));
    ASSERT_TRUE(QFile::link(outside.path(), link));

    // A folder whose owner still holds its lock lives, whatever its name says (an id reused, or
    // a process in another namespace).
    const QString locked = QStringLiteral("scrivio-") + dead + QStringLiteral("-locked");
    ASSERT_TRUE(p.mkpath(locked));
    const QByteArray ownerFile = QFile::encodeName(p.filePath(locked + QStringLiteral("/.owner")));
    const int fd = ::open(ownerFile.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The same with the lock given up: that folder is abandoned.
    const QString released = QStringLiteral("scrivio-") + dead + QStringLiteral("-released");
    ASSERT_TRUE(p.mkpath(released));
    QFile releasedOwner(p.filePath(released + QStringLiteral("/.owner")));
    ASSERT_TRUE(releasedOwner.open(QIODevice::WriteOnly));
    releasedOwner.close();

    EXPECT_EQ(PrivateTempDir::removeAbandoned(parent.path()), 2);
    ::close(fd);
    EXPECT_TRUE(p.exists(locked));
    EXPECT_FALSE(p.exists(released));
    EXPECT_FALSE(p.exists(QStringLiteral("scrivio-") + dead + QStringLiteral("-abc123")));
    EXPECT_TRUE(p.exists(QStringLiteral("scrivio-") + live + QStringLiteral("-abc123")));
    EXPECT_TRUE(p.exists(QStringLiteral("scrivio-1-abc123")));
    EXPECT_TRUE(p.exists(QStringLiteral("scrivio-x12-abc")));
    EXPECT_TRUE(p.exists(QStringLiteral("scrivio-") + dead));
    EXPECT_TRUE(p.exists(QStringLiteral("other-") + dead + QStringLiteral("-abc")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep.dat"))));
}

TEST(EventWait, YieldDeliversCallbacksAndSleepsBetweenThem)
{
    // Nothing pending: yield still comes back.
    EventWait::yield();

    bool done = false;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 3)
            done = true;
    });
    ticker.start(100);
    int turns = 0;
    while (!done) {
        EventWait::yield();
        ++turns;
    }
    // A spinning wait would turn hundreds of thousands of times in 300 ms; a sleeping one turns
    // a few times per tick. The bound is loose so that a slow machine cannot fail it.
    EXPECT_LT(turns, 1000);
}
