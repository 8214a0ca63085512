// Fetches pages 2..120 of the 120-page sample document through a shown control and, in the same
// run, the same page requests with one curl process keeping six connections busy (as Qt does per
// host); then the per-page cost of fetching and showing every page of a 1000-page document against
// a 30-page one from the same server. Prints min / median / max of each and the median ratios.
// Run: build/dev/bench/scrivio_road_bench [runs]
#include "DocServer.h"
#include "ImageView_p.h"
#include "SampleMaker.h"
#include "SampleServer.h"
#include "ServerOptions.h"
#include "cClientHandlers.h"
#include "cUtilities.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace scrivio;

namespace
{

constexpr qint32 kDoc = SampleMaker::kLongDocument;
constexpr int kPages = 120;
// Documents made for the run from the long document's page files.
constexpr qint32 kThousandDoc = 9100;
constexpr int kThousandPages = 1000;
constexpr qint32 kThirtyDoc = 9130;
constexpr int kThirtyPages = 30;

// Returns as soon as the control is idle: woken by busyChanged rather than by polling (a poll every
// few milliseconds would add up to its period to each timing), with a slow poll as a safety net.
void waitUntilIdle(const ImageView &view)
{
    while (!view.isIdle()) {
        QEventLoop loop;
        QObject::connect(&view, &ImageView::busyChanged, &loop, [&loop](bool busy) {
            if (!busy)
                loop.quit();
        });
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Milliseconds to fetch and show pages 2..pages through a fresh, shown control (the contact and
// page 1 first, untimed).
double driverRun(const QString &engine, qint32 doc, int pages)
{
    ImageView view;
    inside(view).InitProperties();
    view.setProperty("EngineAddress", engine);
    view.resize(1000, 800);
    view.show();
    view.LoadDocumentByDocID(doc, 1, QString());
    bench::waitIdle(view);
    QElapsedTimer timer;
    timer.start();
    for (int page = 2; page <= pages; ++page)
        view.setProperty("Page", page);
    waitUntilIdle(view);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (bench::cachedPages(view).size() != pages)
        std::fprintf(stderr, "only %d of %d pages arrived\n", int(bench::cachedPages(view).size()), pages);
    return ms;
}

// The same requests with one curl process keeping six connections busy; each answer goes to
// /dev/null, or, with `folder`, to a file of its own there (as the control keeps every page).
QStringList curlArgs(const QString &engine, const QStringList &requests, const QString &folder = QString())
{
    // --no-progress-meter as well as -s: curl 7.88 draws its meter for --parallel even when silent.
    QStringList args {QStringLiteral("-s"),
        QStringLiteral("--no-progress-meter"),
        QStringLiteral("--fail"),
        QStringLiteral("--parallel"),
        QStringLiteral("--parallel-max"),
        QStringLiteral("6")};
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString out = folder.isEmpty() ? QStringLiteral("/dev/null") : QStringLiteral("%1/%2").arg(folder).arg(i);
        args << QStringLiteral("-o") << out << engine + QLatin1Char('?') + requests.at(i);
    }
    return args;
}

double curlRun(const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("curl"), args);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rc != 0)
        std::fprintf(stderr, "curl failed with %d\n", rc);
    return ms;
}

// A document folder of `pages` page files copied round from the long document's.
bool makeDocument(const QString &docs, qint32 doc, int pages)
{
    const QDir from(QStringLiteral("%1/%2").arg(docs).arg(kDoc));
    const QString to = QStringLiteral("%1/%2").arg(docs).arg(doc);
    QDir().mkpath(to);
    for (int page = 1; page <= pages; ++page) {
        const QString source = from.filePath(QStringLiteral("%1.tif").arg((page - 1) % kPages + 1));
        if (!QFile::copy(source, QStringLiteral("%1/%2.tif").arg(to).arg(page)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    bench::SampleServer samples;
    QString error;
    if (!samples.start(&error)) {
        std::fprintf(stderr, "samples: %s\n", qPrintable(error));
        return 1;
    }
    const QString engine = samples.engineUrl();
    if (!makeDocument(samples.docs(), kThousandDoc, kThousandPages)
        || !makeDocument(samples.docs(), kThirtyDoc, kThirtyPages)) {
        std::fprintf(stderr, "could not make the 1000- and 30-page documents\n");
        return 1;
    }

    // The same page requests the control sends.
    QStringList requests;
    {
        ImageView probe;
        inside(probe).InitProperties();
        cClientHandlers protocol;
        for (int page = 2; page <= kPages; ++page) {
            QString request, id;
            protocol.BuildReqGP(probe.property("Delimiter").toString(),
                probe.property("PublicKey").toString(),
                cUtilities::GetNTLogin(),
                cUtilities::GetWorkstationID(),
                kDoc,
                qint16(page),
                request,
                id,
                false);
            requests << request;
        }
    }
    const QStringList args = curlArgs(engine, requests);
    bench::printCommand(QStringLiteral("curl"), args, 8);
    QTemporaryDir curlFiles;
    const QStringList filesArgs = curlArgs(engine, requests, curlFiles.path());
    bench::printCommand(QStringLiteral("curl"), filesArgs, 8);

    std::vector<double> driver, curl, curlToFiles, thousand, thirty;
    for (int i = 0; i < runs; ++i) {
        driver.push_back(driverRun(engine, kDoc, kPages));
        curl.push_back(curlRun(args));
        curlToFiles.push_back(curlRun(filesArgs));
        QDir(curlFiles.path()).removeRecursively();
        QDir().mkpath(curlFiles.path());
        thousand.push_back(driverRun(engine, kThousandDoc, kThousandPages) / (kThousandPages - 1));
        thirty.push_back(driverRun(engine, kThirtyDoc, kThirtyPages) / (kThirtyPages - 1));
    }
    const bench::Spread d = bench::spread(driver), c = bench::spread(curl), f = bench::spread(curlToFiles);
    const bench::Spread big = bench::spread(thousand), small = bench::spread(thirty);
    std::printf("runs: %d (min / median / max)\n", runs);
    std::printf("shown control, pages 2..%d of document %d   %s\n", kPages, kDoc, bench::format(d, "ms").c_str());
    std::printf("curl, six connections, the same requests   %s\n", bench::format(c, "ms").c_str());
    std::printf("ratio of medians                           %.2f (target at most 1.2)\n", d.median / c.median);
    std::printf("curl, the same, each answer to a file      %s\n", bench::format(f, "ms").c_str());
    std::printf("ratio of medians                           %.2f\n", d.median / f.median);
    std::printf("per page, %d-page document                %s\n", kThousandPages, bench::format(big, "ms", 2).c_str());
    std::printf(
        "per page, %d-page document                  %s\n", kThirtyPages, bench::format(small, "ms", 2).c_str());
    std::printf("ratio of medians                           %.2f (target at most 1.3)\n", big.median / small.median);
    return 0;
}
