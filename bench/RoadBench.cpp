// Fetches every page of the 120-page sample document through the control's transfer driver and,
// in the same run, the same page requests with curl (one process, one connection after another),
// and prints both times and their ratio. Run: build/dev/bench/scrivio_road_bench [runs]
#include "DocServer.h"
#include "ImageView_p.h"
#include "SampleMaker.h"
#include "SampleServer.h"
#include "ServerOptions.h"
#include "cClientHandlers.h"
#include "cUtilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

// Milliseconds to fetch pages 2..kPages through a fresh control (page 1 and the contact first).
double driverRun(const QString &engine)
{
    ImageView view;
    inside(view).InitProperties();
    view.setProperty("EngineAddress", engine);
    view.LoadDocumentByDocID(kDoc, 1, QString());
    bench::waitIdle(view);
    QElapsedTimer timer;
    timer.start();
    for (int page = 2; page <= kPages; ++page)
        view.setProperty("Page", page);
    bench::waitIdle(view);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (bench::cachedPages(view).size() != kPages)
        std::fprintf(stderr, "only %d of %d pages arrived\n", int(bench::cachedPages(view).size()), kPages);
    return ms;
}

double curlRun(const QString &engine, const QStringList &requests)
{
    QStringList args {QStringLiteral("-s"), QStringLiteral("--fail")};
    for (const QString &request : requests)
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << engine + QLatin1Char('?') + request;
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("curl"), args);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rc != 0)
        std::fprintf(stderr, "curl failed with %d\n", rc);
    return ms;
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

    std::vector<double> driver, curl;
    for (int i = 0; i < runs; ++i) {
        driver.push_back(driverRun(engine));
        curl.push_back(curlRun(engine, requests));
    }
    const double d = bench::median(driver), c = bench::median(curl);
    std::printf("%d pages of document %d, median of %d runs\n", kPages - 1, kDoc, runs);
    std::printf("transfer driver  %8.1f ms\n", d);
    std::printf("curl             %8.1f ms\n", c);
    std::printf("ratio            %8.2f (target at most 1.5)\n", d / c);
    return 0;
}
