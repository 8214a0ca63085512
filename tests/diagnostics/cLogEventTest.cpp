/*
 * Checks cLogEvent end to end by writing events and reading the file back: entry layout, timestamp
 * format, file permissions, level filter, and switching on and off. Path and mode belong to a
 * service shared by the logs of a thread, so one object's calls change what another reports. Mode
 * 1 means off and mode 2 writes to the file. Failures of the service come back as a number and are
 * kept for GetLastError.
 */
#include "cLogEvent.h"

#include "LogFile.h"
#include "LogService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// The fixture clears the shared service around each test, so a path or mode left by one test
// cannot reach the next.
class cLogEventTest : public ::testing::Test, public test::LogFileFixture
{
protected:
    // Mode 2 is the one that writes. The mode is passed through a local because StartLogging may
    // change its argument.
    void startToFile(cLogEvent &log, const QString &file)
    {
        qint32 mode = 2;
        log.StartLogging(file, mode);
    }
};

} // namespace

// Column 30, counted from 0, is the separating blank and the text starts at column 31; readers of
// the file depend on these positions.
TEST_F(cLogEventTest, ModeTwoWritesTimestampFieldOfThirtyColumnsThenOneSpaceThenText)
{
    cLogEvent log;
    startToFile(log, path());
    EXPECT_EQ(log.LogEvent(QStringLiteral("Vuro::AsyncReadComplete successful"), cLogEvent::kInformation), 0);
    EXPECT_EQ(log.LogEvent(QStringLiteral("  padded  "), cLogEvent::kError), 0);

    const QStringList written = lines();
    // Stops here on a wrong count, since both entries are indexed below.
    ASSERT_EQ(written.size(), 2) << written.join(QLatin1Char('|')).toStdString();
    const QString first = written[0];
    EXPECT_EQ(first.mid(30, 1), QStringLiteral(" "));
    EXPECT_EQ(first.mid(31), QStringLiteral("Vuro::AsyncReadComplete successful"));
    const QString field = first.left(30);
    const QString stamp = field.trimmed();
    EXPECT_FALSE(stamp.isEmpty());
    // The stamp stands at the left and blanks fill the rest: a stamp of 21 characters is followed
    // by 9 blanks, then the separator.
    EXPECT_EQ(field, stamp + QString(30 - stamp.size(), QLatin1Char(' ')));
    // A message goes out as it is: its own blanks stay.
    EXPECT_EQ(written[1].mid(31), QStringLiteral("  padded  "));
}

// The timestamp is the current local date and time as the user's regional settings write them:
// the short date, then the time with seconds.
TEST_F(cLogEventTest, TimestampFollowsTheUsersRegionalFormat)
{
    const struct {
        QLocale locale;
        const char *format;
    } rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yy h:mm:ss AP"},
        {QLocale(QLocale::German, QLocale::Germany), "dd.MM.yy HH:mm:ss"},
        {QLocale(QLocale::French, QLocale::France), "dd/MM/yyyy HH:mm:ss"},
    };
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back at the end. The default is shared by the whole process.
    const QLocale saved;
    cLogEvent log;
    startToFile(log, path());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        // Changed after the log was started, so the format has to be looked up for each entry and
        // not once at the start.
        QLocale::setDefault(row.locale);
        // Leaves exactly one entry per locale. The running log has to create the file again on its
        // next write.
        QFile::remove(path());
        const QDateTime before = QDateTime::currentDateTime();
        ASSERT_EQ(log.LogEvent(QStringLiteral("x"), cLogEvent::kInformation), 0);
        const QDateTime after = QDateTime::currentDateTime();
        const QStringList written = lines();
        ASSERT_EQ(written.size(), 1);
        const QString stamp = written[0].left(30).trimmed();
        QStringList accepted;
        // Steps through whole seconds from before to after the write. Dropping the milliseconds
        // matters: from 10:00:00.900 to 10:00:01.100 the loop accepts :00 and :01, but starting at
        // .900 the next step would be .900 again, past the end, and :01 would be missed.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            accepted << row.locale.toString(t, QString::fromLatin1(row.format));
        EXPECT_TRUE(accepted.contains(stamp))
            << stamp.toStdString() << " not in " << accepted.join(QLatin1Char('|')).toStdString();
    }
    // Later tests in this process would otherwise run with the French format.
    QLocale::setDefault(saved);
}

// The log holds what servers send: a file it creates is this user's alone; one that exists keeps
// the mode it has.
TEST_F(cLogEventTest, ALogFileIsCreatedReadableByItsOwnerOnly)
{
    cLogEvent log;
    startToFile(log, path());
    ASSERT_EQ(log.LogEvent(QStringLiteral("first"), cLogEvent::kInformation), 0);
    // Qt reports user and owner rights as separate flags, so both pairs are masked out. What
    // remains are execute, group and other rights, and none may be set.
    EXPECT_EQ(
        QFileInfo(path()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
        0);

    // Adds a right the log would not give by itself, so the check after the second entry shows
    // whether writing resets the mode.
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    log.LogEvent(QStringLiteral("second"), cLogEvent::kInformation);
    EXPECT_TRUE(QFileInfo(path()).permissions() & QFile::ReadGroup);
    EXPECT_EQ(messages(), (QStringList {QStringLiteral("first"), QStringLiteral("second")}));
}

// The text is neither split into entries nor indented. A line feed inside it starts a new line in
// the file without a timestamp, so a reader cannot assume that every line has the 31 leading
// columns.
TEST_F(cLogEventTest, MultiLineTextIsPassedOnUnchanged)
{
    cLogEvent log;
    startToFile(log, path());
    log.LogEvent(QStringLiteral("first\nsecond"), cLogEvent::kWarning);
    const QStringList all = lines();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].mid(31), QStringLiteral("first"));
    EXPECT_EQ(all[1], QStringLiteral("second"));
}

// An event is written when its type is not above the level. The types are 1 for errors, 2 for
// warnings and 4 for information, so level 3 gives the same as level 2, and 0 or less writes
// nothing.
TEST_F(cLogEventTest, EventsAboveTheMinimumLevelAreDropped)
{
    struct Case {
        qint32 level;
        QStringList written;
    } cases[] = {
        {4, {QStringLiteral("error"), QStringLiteral("warning"), QStringLiteral("information")}},
        {3, {QStringLiteral("error"), QStringLiteral("warning")}},
        {2, {QStringLiteral("error"), QStringLiteral("warning")}},
        {1, {QStringLiteral("error")}},
        {0, {}},
        {-5, {}},
        {100, {QStringLiteral("error"), QStringLiteral("warning"), QStringLiteral("information")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        // A file of its own for each level, such as level3.log, keeps the rows from reading each
        // other's entries.
        const QString file = QStringLiteral("level") + QString::number(c.level) + QStringLiteral(".log");
        cLogEvent log;
        EXPECT_EQ(log.MinimumEventLevel(), 4);
        log.setMinimumEventLevel(c.level);
        startToFile(log, path(file));
        // The return value is 0 for dropped events as well, so it tells of failures and not of
        // whether something was written.
        EXPECT_EQ(log.LogEvent(QStringLiteral("error"), cLogEvent::kError), 0);
        EXPECT_EQ(log.LogEvent(QStringLiteral("warning"), cLogEvent::kWarning), 0);
        EXPECT_EQ(log.LogEvent(QStringLiteral("information"), cLogEvent::kInformation), 0);
        EXPECT_EQ(messages(file), c.written);
    }
}

// The inner block ends the log's life before the file is looked for, so destruction must not
// create one either.
TEST_F(cLogEventTest, NothingIsWrittenUntilAFileIsNamedOrInModeOne)
{
    {
        cLogEvent log;
        EXPECT_FALSE(log.IsLogging());
        EXPECT_EQ(log.LogMode(), 1);
        EXPECT_EQ(log.LogEvent(QStringLiteral("dropped"), cLogEvent::kError), 0);
        qint32 mode = 1;
        // Naming a file is not enough: in mode 1 the path is taken but logging stays off.
        log.StartLogging(path(), mode);
        EXPECT_FALSE(log.IsLogging());
        EXPECT_EQ(log.LogEvent(QStringLiteral("dropped"), cLogEvent::kError), 0);
    }
    EXPECT_FALSE(exists());
}

// Setting a different path stops logging and waits for a new start, while setting the same one
// changes nothing, so an entry can still be written afterwards.
TEST_F(cLogEventTest, PathSetterLeavesLoggingOffUnlessThePathIsUnchanged)
{
    cLogEvent log;
    startToFile(log, path(QStringLiteral("a.log")));
    log.setLogPath(path(QStringLiteral("a.log")));
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(log.LogMode(), 2);
    log.LogEvent(QStringLiteral("still on"), cLogEvent::kInformation);

    log.setLogPath(path(QStringLiteral("b.log")));
    EXPECT_FALSE(log.IsLogging());
    EXPECT_EQ(log.LogMode(), 1);
    EXPECT_EQ(log.LogPath(), path(QStringLiteral("b.log")));
    log.LogEvent(QStringLiteral("while off"), cLogEvent::kError);
    EXPECT_EQ(messages(QStringLiteral("a.log")), QStringList {QStringLiteral("still on")});
    EXPECT_FALSE(exists(QStringLiteral("b.log")));

    // The comparison is exact: another case is another path.
    qint32 mode = 2;
    // The empty path keeps b.log as the target and turns logging on again, so that the next setter
    // call has something to switch off. B.log differs only in case, and it does.
    log.StartLogging(QString(), mode);
    log.setLogPath(path(QStringLiteral("B.log")));
    EXPECT_FALSE(log.IsLogging());
}

// A change of mode acts as a new start on the path already known, so logging can be resumed
// without naming the file again.
TEST_F(cLogEventTest, ModeSetterRestartsOnTheCurrentTarget)
{
    cLogEvent log;
    startToFile(log, path());
    EXPECT_EQ(log.StopLogging(), 0);
    EXPECT_EQ(log.LogPath(), path()); // the stop keeps the target
    log.setLogMode(1); // already 1: nothing happens
    EXPECT_FALSE(log.IsLogging());
    log.setLogMode(2);
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(log.LogPath(), path());
    log.LogEvent(QStringLiteral("back on"), cLogEvent::kInformation);
    // The mode is already 2, so the entry before and the one after end up in the same file.
    log.setLogMode(2);
    log.LogEvent(QStringLiteral("unchanged"), cLogEvent::kInformation);
    EXPECT_EQ(messages(), (QStringList {QStringLiteral("back on"), QStringLiteral("unchanged")}));

    // Other modes reach the service unchanged; they count as logging but only mode 2 writes.
    log.setLogMode(3);
    EXPECT_EQ(log.LogMode(), 3);
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(log.LogEvent(QStringLiteral("mode three"), cLogEvent::kError), 0);
    EXPECT_EQ(messages().size(), 2);
}

// An empty path and a mode of -1 mean "use the current one", and the mode actually used is written
// back to the caller's variable.
TEST_F(cLogEventTest, StartLoggingFillsInTheCurrentTargetAndMode)
{
    cLogEvent log;
    startToFile(log, path());
    qint32 mode = -1;
    log.StartLogging(QString(), mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(log.LogPath(), path());
    log.StopLogging();
    mode = -1;
    log.StartLogging(path(QStringLiteral("other.log")), mode);
    // StopLogging had set the mode to 1, so -1 now resolves to 1: the new path is taken over, but
    // logging stays off.
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(log.LogPath(), path(QStringLiteral("other.log")));
    EXPECT_FALSE(log.IsLogging());
}

// Creating or destroying any log on the thread stops logging for the others, which must be started
// again to go on writing.
TEST_F(cLogEventTest, TheServiceIsSharedByEveryLogOnTheThread)
{
    cLogEvent first;
    startToFile(first, path());
    EXPECT_TRUE(first.IsLogging());
    {
        cLogEvent second; // creation switches logging off for all, keeping the target
        EXPECT_FALSE(first.IsLogging());
        EXPECT_EQ(first.LogPath(), path());
        qint32 mode = 2;
        // Starts on the path that the first log had set, which is why the first reports that it is
        // logging without a call of its own.
        second.StartLogging(QString(), mode);
        EXPECT_TRUE(first.IsLogging());
    } // and so does destruction
    EXPECT_FALSE(first.IsLogging());
}

// A failed write must not disturb the program that logs, so nothing is thrown and the caller may
// ignore the returned number.
TEST_F(cLogEventTest, ServiceFailuresAreRecordedNotRaised)
{
    cLogEvent log;
    // The folder goes after logging to it has started.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("gone"))));
    startToFile(log, path(QStringLiteral("gone/folder.log")));
    // The write that follows has no folder to put the file in and fails with 75.
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    const qint32 number = log.LogEvent(QStringLiteral("lost"), cLogEvent::kError);
    EXPECT_EQ(number, 75);
    qint32 n = 0;
    QString source;
    QString description;
    // Hands back number, source and description through its reference arguments. The source names
    // the cLogEvent method that failed.
    log.GetLastError(n, source, description);
    EXPECT_EQ(n, 75);
    EXPECT_EQ(source, QStringLiteral("cLogEvent.LogEvent"));
    EXPECT_FALSE(description.isEmpty());

    // A later success does not clear it.
    startToFile(log, path());
    // Returns 0 for this call although the older failure is still on record; the return value
    // speaks for one call, GetLastError for the last failure.
    EXPECT_EQ(log.LogEvent(QStringLiteral("fine"), cLogEvent::kError), 0);
    log.GetLastError(n, source, description);
    EXPECT_EQ(n, 75);
    EXPECT_EQ(messages(), QStringList {QStringLiteral("fine")});
}
