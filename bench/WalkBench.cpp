// Walks the cached pages of a document of A3 pages at 600 dpi, 1-bit G4 (7016 x 9921), in a
// control of 3840 x 2100 at fit width with grayscale on, and in the same run decodes the same page
// files with bare libtiff; prints the cost of a page shown against a bare decode (min / median /
// max), and the peak resident memory of the process that holds the control. Then pans the last
// page from its top to its end in steps of 50 view pixels and prints the repaint per step (median,
// and the slowest: a step that leaves the band of scaled rows the view holds scales more of them)
// and the peak memory after the pan.
// Run: build/dev/bench/scrivio_walk_bench [runs]
// Each run is a child process (--walk DOCS), so the pages made beforehand weigh on no figure.
#include "BareLibtiff.h"
#include "DocServer.h"
#include "ImageView.h"
#include "ImageView_p.h"
#include "ImagingFixtures.h"
#include "RasterView.h"
#include "SampleServer.h"
#include "ServerOptions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace scrivio;

namespace
{

constexpr qint32 kDoc = 9300;
constexpr int kPages = 8;
constexpr int kWidth = 7016; // A3 at 600 dpi
constexpr int kHeight = 9921;

bool makePages(const QString &docs)
{
    const QString folder = QStringLiteral("%1/%2").arg(docs).arg(kDoc);
    QDir().mkpath(folder);
    for (int page = 1; page <= kPages; ++page) {
        QFile file(QStringLiteral("%1/%2.tif").arg(folder).arg(page));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(test::makeG4(test::makeTextPage(kWidth, kHeight, 600, page * 40), 600));
    }
    return true;
}

// The child: serves the folder, caches every page in a shown control, then times a walk over
// them and the bare decodes, then the pan. Prints "walk MS bare MS peak KB pan MS MS peak KB".
int walk(const QString &docs)
{
    ServerOptions options;
    QString error;
    if (!options.parse({QStringLiteral("--docs"), docs}, &error))
        return 1;
    DocServer server(options);
    if (!server.start(&error))
        return 1;
    ImageView view;
    view.resize(3840, 2100);
    view.show();
    bench::cacheDocument(view, server.engineUrl(), kDoc, kPages);
    if (bench::cachedPages(view).size() != kPages) {
        std::fprintf(stderr, "only %d of %d pages are cached\n", int(bench::cachedPages(view).size()), kPages);
        return 1;
    }
    QWidget *viewport = inside(view).rasterView()->viewport();
    QElapsedTimer timer;
    timer.start();
    for (int page = 1; page <= kPages; ++page) {
        view.setProperty("Page", page);
        viewport->repaint();
    }
    const double walkMs = double(timer.nsecsElapsed()) / 1e6 / kPages;

    std::vector<unsigned char> pixels;
    double bareMs = 0;
    for (int page = 1; page <= kPages; ++page) {
        QFile file(QStringLiteral("%1/%2/%3.tif").arg(docs).arg(kDoc).arg(page));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        timer.restart();
        if (!bench::bareLibtiffDecode(bytes, pixels))
            return 1;
        bareMs += double(timer.nsecsElapsed()) / 1e6;
    }
    const long walkPeak = bench::peakResidentKb();

    RasterView *rasterView = inside(view).rasterView();
    std::vector<double> steps;
    for (int position = 0; position < rasterView->verticalScrollInfo().maximum;) {
        position = std::min(position + 50, rasterView->verticalScrollInfo().maximum);
        timer.restart();
        rasterView->setVerticalScrollPosition(position);
        viewport->repaint();
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (steps.empty())
        return 1;
    std::printf("walk %.3f bare %.3f peak %ld pan %.3f %.3f peak %ld\n",
        walkMs,
        bareMs / kPages,
        walkPeak,
        bench::median(steps),
        *std::max_element(steps.begin(), steps.end()),
        bench::peakResidentKb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--walk") == 0)
        return walk(QString::fromLocal8Bit(argv[2]));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString docs = dir.filePath(QStringLiteral("docs"));
    if (!makePages(docs)) {
        std::fprintf(stderr, "could not write the pages\n");
        return 1;
    }
    std::vector<double> walks, bares, ratios, peaks, panSteps, panWorst, panPeaks;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--walk"), docs});
        child.waitForFinished(-1);
        double w = 0, b = 0, step = 0, worst = 0;
        long peak = 0, panPeak = 0;
        const QByteArray out = child.readAllStandardOutput();
        if (child.exitCode() != 0
            || std::sscanf(out.constData(),
                   "walk %lf bare %lf peak %ld pan %lf %lf peak %ld",
                   &w,
                   &b,
                   &peak,
                   &step,
                   &worst,
                   &panPeak)
                != 6) {
            std::fprintf(stderr, "walk run failed: %s%s\n", out.constData(), child.readAllStandardError().constData());
            return 1;
        }
        walks.push_back(w);
        bares.push_back(b);
        ratios.push_back(w / b);
        peaks.push_back(double(peak) / 1024);
        panSteps.push_back(step);
        panWorst.push_back(worst);
        panPeaks.push_back(double(panPeak) / 1024);
    }
    std::printf(
        "%d cached A3 600 dpi G4 pages, view 3840 x 2100 at fit width, %d runs (min / median / max)\n", kPages, runs);
    std::printf("page shown            %s\n", bench::format(bench::spread(walks), "ms").c_str());
    std::printf("bare libtiff decode   %s\n", bench::format(bench::spread(bares), "ms").c_str());
    std::printf("ratio                 %s (target at most 3)\n", bench::format(bench::spread(ratios), "x", 2).c_str());
    std::printf("peak resident         %s (target at most 150)\n", bench::format(bench::spread(peaks), "MB").c_str());
    std::printf("panning the last page by 50 px steps, repaint per step\n");
    std::printf("  median step         %s\n", bench::format(bench::spread(panSteps), "ms", 2).c_str());
    std::printf("  slowest step        %s\n", bench::format(bench::spread(panWorst), "ms", 2).c_str());
    std::printf("  peak resident after %s\n", bench::format(bench::spread(panPeaks), "MB").c_str());
    return 0;
}
