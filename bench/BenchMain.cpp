#include "Windows1252.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Windows1252RoundTrip(benchmark::State &state)
{
    const QString text = QStringLiteral("GP\u00B7jsmith\u00B7WS17\u00B74711\u00B73\u00B71").repeated(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(scrivio::Windows1252::toText(scrivio::Windows1252::fromText(text)));
}
BENCHMARK(BM_Windows1252RoundTrip);

} // namespace

BENCHMARK_MAIN();
