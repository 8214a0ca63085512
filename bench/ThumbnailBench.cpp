// Fills the thumbnail window with all 120 pages of the long sample document (every page already
// in the control's page cache) through the control's thumbnail feed, timed to the moment the last
// item shows its page and to the moment the control is idle again (the window's 300 ms load delay,
// started by THUMBS, counts as work only while an item in view waits for its page), and, in the
// same run, decodes the same page files with bare libtiff one after another, and makes thumbnails
// of them of the same size and depth with vipsthumbnail (one process for all pages). Also records
// the longest time the event loop went without turning while the window filled. Prints min /
// median / max, the median ratios and what 500 thumbnails take in memory.
// Run: build/dev/bench/scrivio_thumbnail_bench [runs]
#include "BareLibtiff.h"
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
    double ms = -1; // until every item shows its page and the control is idle
    double shownMs = -1; // until every item shows its page
    double longestStallMs = 0; // longest gap between two turns of the event loop
    qint64 bytes = 0; // of all item bitmaps
    QString format;
    QSize itemSize;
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
    // A zero timer fires at each turn of the event loop: the gaps between its shots are how long
    // the interface could not answer.
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, double(turn.nsecsElapsed()) / 1e6);
        turn.restart();
    });
    ticker.start();
    // The moment the last placeholder takes its page: every item change passes through the model.
    QObject::connect(w->imlThumbs()->model(), &QAbstractItemModel::dataChanged, [&] {
        if (run.shownMs < 0 && w->loadedPages().size() == kPages)
            run.shownMs = double(timer.nsecsElapsed()) / 1e6;
    });
    // What the window asks for when an item scrolls into sight, here for every item.
    for (int page = 1; page <= kPages; ++page)
        Q_EMIT w->LoadThumbImage(qint16(page));
    const bool filled = waitFor([&] { return view.isIdle() && w->loadedPages().size() == kPages; });
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    ticker.stop();
    if (!filled) {
        std::fprintf(stderr, "only %lld of %d thumbnails loaded\n", qlonglong(w->loadedPages().size()), kPages);
        run.ms = -1;
        return run;
    }
    const RasterImageList &list = *w->imlThumbs();
    for (int i = 0; i < list.count(); ++i) {
        const QImage bitmap = list.itemBitmap(i);
        run.bytes += bitmap.sizeInBytes();
        if (i == 0) {
            run.format = QStringLiteral("%1 x %2, %3 bit").arg(bitmap.width()).arg(bitmap.height()).arg(bitmap.depth());
            run.itemSize = bitmap.size();
        }
    }
    return run;
}

QStringList vipsArgs(const QStringList &pages, QSize box, const QString &out)
{
    // The item's box, written as raw 8-bit grey (.v), as the items are kept.
    QStringList args {QStringLiteral("--size"),
        QStringLiteral("%1x%2").arg(box.width()).arg(box.height()),
        QStringLiteral("-o"),
        out + QStringLiteral("/%s.v")};
    return args << pages;
}

double vipsRun(const QString &vips, const QStringList &args, const QString &out, int expected)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(vips, args);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rc != 0) {
        std::fprintf(stderr, "vipsthumbnail failed with %d\n", rc);
        return -1;
    }
    if (QDir(out).entryList({QStringLiteral("*.v")}, QDir::Files).size() != expected)
        std::fprintf(stderr, "vipsthumbnail did not write every thumbnail\n");
    return ms;
}

// Milliseconds for bare libtiff to decode every page file, one after another (files read first).
double bareRun(const QList<QByteArray> &files)
{
    std::vector<unsigned char> pixels;
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &bytes : files) {
        if (!bench::bareLibtiffDecode(bytes, pixels))
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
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
    QList<QByteArray> files;
    for (const QString &page : pages) {
        QFile file(page);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        files << file.readAll();
    }
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty())
        std::printf("vipsthumbnail not found (Debian package libvips-tools); no vips figures\n");

    std::vector<double> feed, shown, stall, bare, peer;
    FeedRun last;
    const QString vipsOut = QDir(samples.path()).filePath(QStringLiteral("vips"));
    for (int i = 0; i < runs; ++i) {
        last = feedRun(samples.engineUrl());
        if (last.ms < 0)
            return 1;
        feed.push_back(last.ms);
        shown.push_back(last.shownMs);
        stall.push_back(last.longestStallMs);
        bare.push_back(bareRun(files));
        if (!vips.isEmpty()) {
            const QStringList args = vipsArgs(pages, last.itemSize, vipsOut);
            if (i == 0)
                bench::printCommand(vips, args, 5);
            const double ms = vipsRun(vips, args, vipsOut, kPages);
            if (ms < 0)
                return 1;
            peer.push_back(ms);
        }
    }
    const bench::Spread f = bench::spread(feed), s = bench::spread(shown), b = bench::spread(bare);
    std::printf(
        "%d cached pages of document %d into the thumbnail window, %d runs (min / median / max)\n", kPages, kDoc, runs);
    std::printf("feed, every item shown      %s\n", bench::format(s, "ms").c_str());
    std::printf("feed, until idle            %s\n", bench::format(f, "ms").c_str());
    std::printf(
        "longest event-loop stall    %s (target at most 50)\n", bench::format(bench::spread(stall), "ms").c_str());
    std::printf("bare libtiff, one by one    %s\n", bench::format(b, "ms").c_str());
    std::printf("ratio of medians            %.2f shown, %.2f idle (target at most 1.0)\n",
        s.median / b.median,
        f.median / b.median);
    if (!peer.empty()) {
        const bench::Spread p = bench::spread(peer);
        std::printf("vipsthumbnail, same box     %s\n", bench::format(p, "ms").c_str());
        std::printf("ratio of medians            %.2f shown, %.2f idle\n", s.median / p.median, f.median / p.median);
    }
    std::printf("item bitmap                 %s\n", qPrintable(last.format));
    std::printf("500 thumbnails              %.1f MB\n", double(last.bytes) / kPages * 500 / 1e6);
    return 0;
}
