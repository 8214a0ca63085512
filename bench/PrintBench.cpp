// Prints the 120-page sample document from the control's page cache (every page fetched through
// an in-process document server first) to a PDF file, and in the same run converts the same
// pages, as the server keeps them, to one PDF with ImageMagick's convert; prints pages per second
// of both and their ratio. Run: build/dev/bench/scrivio_print_bench [runs]
#include "DocServer.h"
#include "ImageView.h"
#include "RasterView.h"
#include "SampleMaker.h"
#include "SampleServer.h"
#include "ServerOptions.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cPrinter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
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

// Seconds to print the cached pages into pdf (fit to page, as the print dialog's default), or
// a negative value when the job fails.
double printRun(const QStringList &pages, qint32 encBytes, const QString &pdf)
{
    QFile::remove(pdf);
    if (!cPrinter::UsePrinterOption(QStringLiteral("pdf:") + pdf))
        return -1;
    cErrObject errors;
    RasterView view;
    view.resize(800, 600);
    cPrinter printer;
    cLeadImageFunctions lead;
    lead.setImageWindow(&view);
    lead.setPrinterObject(&printer);
    lead.setERRR(&errors);
    qint16 printed = 0;
    QString errorText;
    QElapsedTimer timer;
    timer.start();
    PrintDocRequest request;
    request.pages = pages;
    request.EncBytes = encBytes;
    request.caption = QStringLiteral("Document 4713");
    request.userName = QStringLiteral("bench");
    request.machineName = QStringLiteral("WS-1");
    request.printSize = 3;
    const qint32 rc = lead.imgPrintDoc(request, printed, errorText);
    const double s = double(timer.nsecsElapsed()) / 1e9;
    if (printed != pages.size() || !QFile::exists(pdf)) {
        std::fprintf(
            stderr, "print job: %d, %d of %d pages: %s\n", rc, int(printed), int(pages.size()), qPrintable(errorText));
        return -1;
    }
    return s;
}

// Debian's ImageMagick policy refuses to write "PDF" and caps the pixel cache far below 120
// pages; a policy file in the benchmark's own folder raises the caps, and the PDF/A coder (the
// same PDF writer) is not refused. The system policy is left alone.
QString writeMagickPolicy(const QString &folder)
{
    QDir().mkpath(folder);
    QFile policy(folder + QStringLiteral("/policy.xml"));
    if (policy.open(QIODevice::WriteOnly))
        policy.write("<policymap>\n"
                     "  <policy domain=\"resource\" name=\"memory\" value=\"12GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"disk\" value=\"32GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                     "</policymap>\n");
    return folder;
}

double convertRun(const QString &convert, const QStringList &pages, const QString &pdf, const QString &policyFolder)
{
    QFile::remove(pdf);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), policyFolder);
    env.insert(QStringLiteral("MAGICK_TMPDIR"), QFileInfo(pdf).absolutePath());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(convert, QStringList(pages) << QStringLiteral("PDFA:") + pdf);
    process.waitForFinished(-1);
    const int rc = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const double s = double(timer.nsecsElapsed()) / 1e9;
    if (rc != 0 || !QFile::exists(pdf)) {
        std::fprintf(stderr, "convert failed with %d\n", rc);
        return -1;
    }
    return s;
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

    ImageView view;
    bench::cacheDocument(view, samples.engineUrl(), kDoc, kPages);
    const QStringList cached = bench::cachedPages(view);
    if (cached.size() != kPages) {
        std::fprintf(stderr, "only %d of %d pages arrived\n", int(cached.size()), kPages);
        return 1;
    }
    const qint32 encBytes = view.property("EncBytes").toInt();

    // The same pages as the server keeps them (not scrambled), in page order.
    QStringList plain;
    for (int page = 1; page <= kPages; ++page)
        plain << QStringLiteral("%1/%2/%3.tif").arg(samples.docs()).arg(kDoc).arg(page);

    // The sandbox may put a stand-in first on PATH; the real tool lives in /usr/bin.
    QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty())
        convert = QStandardPaths::findExecutable(QStringLiteral("convert"));

    const QString policy = writeMagickPolicy(QDir(samples.path()).filePath(QStringLiteral("magick")));
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        const double s = printRun(cached, encBytes, QDir(samples.path()).filePath(QStringLiteral("print.pdf")));
        if (s < 0)
            return 1;
        ours.push_back(s);
        if (!convert.isEmpty()) {
            const double c
                = convertRun(convert, plain, QDir(samples.path()).filePath(QStringLiteral("convert.pdf")), policy);
            if (c >= 0)
                peer.push_back(c);
        }
    }
    cPrinter::ResetCurrentPrinter();
    const double o = bench::median(ours);
    std::printf("%d pages of document %d (G4 TIFF, 2550 x 3300), median of %d runs\n", kPages, kDoc, runs);
    std::printf("print job to PDF   %8.1f pages/s  (%.2f s)\n", kPages / o, o);
    if (peer.empty()) {
        std::printf("convert            skipped: ImageMagick's convert is not installed or failed\n");
        return 0;
    }
    const double c = bench::median(peer);
    std::printf("convert to PDF     %8.1f pages/s  (%.2f s)\n", kPages / c, c);
    std::printf("ratio              %8.2f (target at least 2)\n", c / o);
    return 0;
}
