#pragma once

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define SCRIVIO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIVIO_TEST_ASAN 1
#endif
#endif

namespace scrivio::test
{

// The memory of this process as the kernel counts it (/proc/self/status): what is resident now,
// and the peak since the last resetPeak().
class ProcMemory
{
public:
    static qint64 residentBytes() { return field("VmRSS:"); }
    static qint64 peakBytes() { return field("VmHWM:"); }
    // Under AddressSanitizer the figures hold the sanitizer's shadow memory and its quarantine of
    // freed blocks, and every realloc moves: they say nothing about the code under test.
#ifdef SCRIVIO_TEST_ASAN
    static constexpr bool kCountsTheCode = false;
#else
    static constexpr bool kCountsTheCode = true;
#endif

    // Whether the peak since resetPeak() stayed less than `bound` above `before` (always true
    // where the figures do not count the code).
    static ::testing::AssertionResult peakGrewLessThan(qint64 before, qint64 bound)
    {
        const qint64 growth = peakBytes() - before;
        if (!kCountsTheCode || growth < bound)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the peak grew by " << growth << " bytes, not less than " << bound;
    }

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
