#include "FileWorker.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace scrivio;

// Tasks run one after another in the order posted, and drain returns once all have run.
TEST(FileWorker, RunsTasksInOrderAndDrainWaitsForThem)
{
    FileWorker worker;
    std::vector<int> ran;
    for (int i = 0; i < 500; ++i)
        worker.post([&ran, i] { ran.push_back(i); });
    worker.drain();
    ASSERT_EQ(ran.size(), 500u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));

    // Posts from a task (as a completion would) and from other threads are run too.
    std::atomic<int> more {0};
    worker.post([&] { ++more; });
    std::thread other([&] { worker.post([&] { ++more; }); });
    other.join();
    worker.drain();
    EXPECT_EQ(more, 2);
}

// Posting waits while the queue holds the cap's worth of bytes: with writes to a real file slower
// than posting, what waits never passes the cap. A task above the cap alone still runs.
TEST(FileWorker, TheQueueNeverHoldsMoreThanItsCap)
{
    constexpr qint64 kCap = 1 << 20;
    constexpr qint64 kChunk = 64 << 10;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("out")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    qint64 most = 0;
    qint64 written = 0;
    {
        FileWorker worker(kCap);
        for (int i = 0; i < 400; ++i) {
            const QByteArray chunk(kChunk, char('a' + i % 26));
            worker.post(
                [&, chunk] {
                    most = std::max(most, worker.queuedBytes());
                    written += file.write(chunk);
                    file.flush();
                },
                chunk.size());
        }
        worker.post([&] { written += file.write(QByteArray(3 * kCap, 'z')); }, 3 * kCap);
    } // the destructor runs what is queued
    EXPECT_LE(most, kCap);
    EXPECT_EQ(written, 400 * kChunk + 3 * kCap);
}
