/*
 * Feeds StdinReader through a real pipe in place of standard input and checks the signals it
 * sends. The tests write pieces of text and then spin waitUntil, and the connected lambdas record
 * what arrives during that wait. One test looks at how bytes are cut into lines and at the end of
 * input, the other at lines delivered while the handler of an earlier line has not returned.
 */
#include "StdinReader.h"

#include "WaitUntil.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <unistd.h>

namespace scrivio
{
namespace
{

    // Owns both descriptors. The tests declare it before the reader, so the reader is destroyed
    // first and never outlives the descriptor it reads.
    class Pipe
    {
    public:
        Pipe()
        {
            int fds[2];
            // EXPECT rather than ASSERT, because ASSERT returns a value-less return that a
            // constructor cannot use in GoogleTest.
            EXPECT_EQ(::pipe(fds), 0);
            readEnd = fds[0];
            writeEnd = fds[1];
        }
        ~Pipe()
        {
            closeWrite();
            ::close(readEnd);
        }
        void write(const char *text)
        {
            const ssize_t n = ::write(writeEnd, text, strlen(text));
            EXPECT_EQ(n, ssize_t(strlen(text)));
        }
        void closeWrite()
        {
            if (writeEnd >= 0)
                ::close(writeEnd);
            // The -1 marks the end as closed, so the destructor does not close it again after a
            // test has done so.
            writeEnd = -1;
        }
        int readEnd = -1;
        int writeEnd = -1;
    };

    TEST(StdinReader, SplitsLinesAcrossWritesAndEndsWithTheLastPartialLine)
    {
        Pipe pipe;
        StdinReader reader(pipe.readEnd);
        QList<QByteArray> lines;
        bool finished = false;
        QObject::connect(&reader, &StdinReader::lineReceived, [&](const QByteArray &l) { lines.append(l); });
        QObject::connect(&reader, &StdinReader::finished, [&] { finished = true; });
        // One whole line and the start of a second: only the first may be delivered yet.
        pipe.write("{\"a\":1}\n{\"b\"");
        ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 1; }));
        // This completes the second line, whose carriage return is dropped, adds an empty line
        // that still counts, and leaves "last" without a line end. That makes three lines so far.
        pipe.write(":2}\r\n\nlast");
        ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 3; }));
        EXPECT_FALSE(finished);
        // End of input is what releases "last" as a fourth line.
        pipe.closeWrite();
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        const QList<QByteArray> expected {"{\"a\":1}", "{\"b\":2}", "", "last"};
        EXPECT_EQ(lines, expected);
    }

    TEST(StdinReader, LinesKeepComingWhileALineWaitsInANestedLoop)
    {
        Pipe pipe;
        StdinReader reader(pipe.readEnd);
        QList<QByteArray> order;
        QObject::connect(&reader, &StdinReader::lineReceived, [&](const QByteArray &line) {
            order.append("begin " + line);
            // The first line waits, as a control yielding during a download does, until the
            // second has been handled inside that wait.
            if (line == "first") {
                EXPECT_TRUE(test::waitUntil([&] { return order.contains("end second"); }));
            }
            order.append("end " + line);
        });
        pipe.write("first\nsecond\n");
        ASSERT_TRUE(test::waitUntil([&] { return order.contains("end first"); }));
        const QList<QByteArray> expected {"begin first", "begin second", "end second", "end first"};
        EXPECT_EQ(order, expected);

        // A line that arrives only while the first waits is handled there too.
        order.clear();
        // Without this the first lambda would stay connected and add its "begin" and "end" entries
        // to the same list.
        QObject::disconnect(&reader, nullptr, nullptr, nullptr);
        QObject::connect(&reader, &StdinReader::lineReceived, [&](const QByteArray &line) {
            order.append(line);
            if (line == "wait") {
                // Writing from inside the handler makes sure the line cannot have been read
                // together with "wait".
                pipe.write("late\n");
                EXPECT_TRUE(test::waitUntil([&] { return order.contains("late"); }));
            }
        });
        pipe.write("wait\n");
        ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }));
        EXPECT_EQ(order, (QList<QByteArray> {"wait", "late"}));
    }

} // namespace
} // namespace scrivio
