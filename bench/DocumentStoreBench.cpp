// The document server's per-request work on disk: the page count and one page of a document of
// 30 pages against one of 1000. With each document's page list kept, both cost the same.
#include "DocumentStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// A documents folder holding document 1 with the given number of small page files.
std::unique_ptr<QTemporaryDir> documentOf(int pages)
{
    auto temp = std::make_unique<QTemporaryDir>();
    QDir(temp->path()).mkpath(QStringLiteral("1"));
    for (int n = 1; n <= pages; ++n) {
        QFile file(temp->filePath(QStringLiteral("1/%1.tif").arg(n)));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(4096, 'p'));
    }
    return temp;
}

void BM_DocumentStorePageCount(benchmark::State &state)
{
    const auto temp = documentOf(int(state.range(0)));
    const scrivio::DocumentStore store(temp->path());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.pageCount(1));
}
BENCHMARK(BM_DocumentStorePageCount)->Arg(30)->Arg(1000);

void BM_DocumentStorePageAndFirstPiece(benchmark::State &state)
{
    const auto temp = documentOf(int(state.range(0)));
    const scrivio::DocumentStore store(temp->path());
    char piece[4096];
    qint16 page = 1;
    for (auto _ : state) {
        const scrivio::DocumentStore::Page found = store.page(1, page);
        benchmark::DoNotOptimize(found.source.read(0, piece, sizeof piece));
        page = qint16(page % state.range(0) + 1);
    }
}
BENCHMARK(BM_DocumentStorePageAndFirstPiece)->Arg(30)->Arg(1000);

} // namespace
