#include "ImagingBench.h"
#include "Windows1252.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

void BM_Windows1252RoundTrip(benchmark::State &state)
{
    const QString text = QStringLiteral("GP\u00B7jsmith\u00B7WS17\u00B74711\u00B73\u00B71").repeated(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(scrivio::Windows1252::toText(scrivio::Windows1252::fromText(text)));
}
BENCHMARK(BM_Windows1252RoundTrip);

} // namespace

// Runs the benchmarks; `scrivio_bench --write-samples DIR` only writes the benchmark's sample
// pages (unscrambled) into DIR for the peer-tool comparison of bench/run-peers.sh.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-samples") == 0)
        return scrivio::bench::writeSamples(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
