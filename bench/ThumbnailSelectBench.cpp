// Select All then Select None on a thumbnail list of 10,000 placeholders, against a plain
// QListView over a QStringListModel of the same size doing selectAll() and clearSelection().
#include "RasterImageList.h"

#include <QImage>
#include <QListView>
#include <QStringListModel>

#include <benchmark/benchmark.h>

namespace
{

constexpr int kItems = 10000;

void BM_ThumbnailSelectAllNone(benchmark::State &state)
{
    scrivio::RasterImageList list;
    list.setItemWidth(40);
    list.setItemHeight(60);
    QImage blank(40, 60, QImage::Format_Mono);
    blank.fill(1);
    for (int i = 0; i < kItems; ++i)
        list.append(blank, QStringLiteral("Page %1").arg(i + 1), 0);
    list.resize(400, 600);
    for (auto _ : state) {
        list.setAllSelected(true);
        list.setAllSelected(false);
    }
}
BENCHMARK(BM_ThumbnailSelectAllNone)->Unit(benchmark::kMillisecond);

void BM_PlainListViewSelectAllNone(benchmark::State &state)
{
    QStringList texts;
    for (int i = 0; i < kItems; ++i)
        texts.append(QStringLiteral("Page %1").arg(i + 1));
    QStringListModel model(texts);
    QListView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.resize(400, 600);
    for (auto _ : state) {
        view.selectAll();
        view.clearSelection();
    }
}
BENCHMARK(BM_PlainListViewSelectAllNone)->Unit(benchmark::kMillisecond);

} // namespace
