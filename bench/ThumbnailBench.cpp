// Fills the thumbnail window with all 120 pages of the long sample document (every page already
// in the control's page cache) through the control's thumbnail feed and, in the same run, makes
// 150-pixel thumbnails of the same page files with vipsthumbnail (one process for all pages), and
// prints both times, their ratio and what 500 thumbnails take in memory.
// Run: build/dev/bench/scrivio_thumbnail_bench [runs]
#include "DocServer.h"
#include "ImageView_p.h"
#include "RasterImageList.h"
#include "SampleMaker.h"
#include "SampleServer.h"
#include "ServerOptions.h"
#include "dlgThumbs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace scrivio;

namespace
{

constexpr qint32 kDoc = SampleMaker::kLongDocument;
constexpr int kPages = 120;
constexpr int kDeadlineMs = 600000;

void spin()
{
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds; false when the deadline passes first.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done()) {
        if (deadline.elapsed() > kDeadlineMs)
            return false;
        spin();
    }
    return true;
}

dlgThumbs *thumbnailWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("fThumbNails"))
            return qobject_cast<dlgThumbs *>(top);
    }
    return nullptr;
}

struct FeedRun {
    double ms = -1;
    qint64 bytes = 0; // of all item bitmaps
    QString format;
};

// Milliseconds from THUMBS until every item shows its page, with all pages cached beforehand.
FeedRun feedRun(const QString &engine)
{
    FeedRun run;
    ImageView view;
    inside(view).InitProperties();
    view.setNoR(true);
    view.setThumbsAvailable(true);
    view.resize(700, 500);
    view.show();
    view.LoadDocumentByDocID(kDoc, 1, engine);
    waitFor([&] { return view.isIdle(); });
    for (int page = 2; page <= kPages; ++page)
        view.setProperty("Page", page);
    waitFor([&] { return view.isIdle(); });
    view.setProperty("Page", 1);
    waitFor([&] { return view.isIdle(); });
    if (bench::cachedPages(view).size() != kPages) {
        std::fprintf(stderr, "only %d of %d pages are cached\n", int(bench::cachedPages(view).size()), kPages);
        return run;
    }

    QElapsedTimer timer;
    timer.start();
    inside(view).tlbImage_ButtonClick(QStringLiteral("THUMBS"));
    dlgThumbs *w = thumbnailWindow();
    if (!w) {
        std::fprintf(stderr, "THUMBS opened no thumbnail window\n");
        return run;
    }
    // What the window asks for when an item scrolls into sight, here for every item.
    for (int page = 1; page <= kPages; ++page)
        Q_EMIT w->LoadThumbImage(qint16(page));
    const bool filled = waitFor([&] { return view.isIdle() && w->loadedPages().size() == kPages; });
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    if (!filled) {
        std::fprintf(stderr, "only %lld of %d thumbnails loaded\n", qlonglong(w->loadedPages().size()), kPages);
        run.ms = -1;
        return run;
    }
    const RasterImageList &list = *w->imlThumbs();
    for (int i = 0; i < list.count(); ++i) {
        const QImage bitmap = list.itemBitmap(i);
        run.bytes += bitmap.sizeInBytes();
        if (i == 0)
            run.format = QStringLiteral("%1 x %2, %3 bit").arg(bitmap.width()).arg(bitmap.height()).arg(bitmap.depth());
    }
    return run;
}

double vipsRun(const QString &vips, const QStringList &pages, const QString &out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QStringList args {
        QStringLiteral("-s"), QStringLiteral("150"), QStringLiteral("-o"), out + QStringLiteral("/%s.png")};
    args << pages;
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(vips, args);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rc != 0) {
        std::fprintf(stderr, "vipsthumbnail failed with %d\n", rc);
        return -1;
    }
    if (QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files).size() != pages.size())
        std::fprintf(stderr, "vipsthumbnail did not write every thumbnail\n");
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    bench::SampleServer samples;
    QString error;
    if (!samples.start(&error)) {
        std::fprintf(stderr, "samples: %s\n", qPrintable(error));
        return 1;
    }

    // The page files as they lie in the documents folder, in page order.
    QStringList pages;
    for (int page = 1; page <= kPages; ++page)
        pages << QDir(samples.docs()).filePath(QStringLiteral("%1/%2.tif").arg(kDoc).arg(page));
    for (const QString &page : pages) {
        if (!QFileInfo::exists(page)) {
            std::fprintf(stderr, "no page file %s\n", qPrintable(page));
            return 1;
        }
    }
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty())
        std::printf("vipsthumbnail not found (Debian package libvips-tools); timing only the feed\n");

    std::vector<double> feed, peer;
    FeedRun last;
    for (int i = 0; i < runs; ++i) {
        last = feedRun(samples.engineUrl());
        if (last.ms < 0)
            return 1;
        feed.push_back(last.ms);
        if (!vips.isEmpty()) {
            const double ms = vipsRun(vips, pages, QDir(samples.path()).filePath(QStringLiteral("vips")));
            if (ms < 0)
                return 1;
            peer.push_back(ms);
        }
    }
    const double f = bench::median(feed);
    std::printf("%d cached pages of document %d into the thumbnail window, median of %d runs\n", kPages, kDoc, runs);
    std::printf("thumbnail feed   %8.1f ms\n", f);
    if (!peer.empty()) {
        const double p = bench::median(peer);
        std::printf("vipsthumbnail    %8.1f ms\n", p);
        std::printf("ratio            %8.2f (target at most 0.15)\n", f / p);
    }
    std::printf("item bitmap      %s\n", qPrintable(last.format));
    std::printf("500 thumbnails   %8.1f MB\n", double(last.bytes) / kPages * 500 / 1e6);
    return 0;
}
