#include "FileWorker.h"

#include <system_error>

namespace scrivio
{

FileWorker::FileWorker(qint64 queuedBytesCap)
    : mCap(queuedBytesCap)
{
}

FileWorker::~FileWorker()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_one();
    if (mThread.joinable())
        mThread.join();
}

void FileWorker::post(std::function<void()> task, qint64 bytes)
{
    {
        std::unique_lock lock(mMutex);
        if (!mThread.joinable()) {
            try {
                mThread = std::thread([this] { loop(); });
            } catch (const std::system_error &) {
                // No thread to be had: the work is done here, in order all the same (nothing is queued).
                lock.unlock();
                task();
                return;
            }
        }
        // A task bigger than the cap alone still goes: it waits for an empty queue.
        mProgress.wait(lock, [&] { return mQueuedBytes == 0 || mQueuedBytes + bytes <= mCap; });
        mTasks.push_back({std::move(task), bytes});
        mQueuedBytes += bytes;
    }
    mWake.notify_one();
}

void FileWorker::drain()
{
    std::unique_lock lock(mMutex);
    mProgress.wait(lock, [&] { return mTasks.empty() && !mRunning; });
}

qint64 FileWorker::queuedBytes() const
{
    std::lock_guard lock(mMutex);
    return mQueuedBytes;
}

void FileWorker::loop()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [&] { return mStop || !mTasks.empty(); });
        if (mTasks.empty())
            return; // stopped, with nothing left to run
        Task task = std::move(mTasks.front());
        mTasks.pop_front();
        mRunning = true;
        lock.unlock();
        try {
            task.run();
        } catch (...) {
            // Tasks report their own failures; one that ran out of memory must not end the process.
        }
        task.run = nullptr; // what the task held goes before the bytes are counted free
        lock.lock();
        mRunning = false;
        mQueuedBytes -= task.bytes;
        mProgress.notify_all();
    }
}

} // namespace scrivio
