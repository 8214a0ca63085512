// Prints the 120-page sample document from the control's page cache (every page fetched through
// an in-process document server first) to a PDF file, and in the same run makes one PDF of the
// same pages, as the server keeps them, with tiffcp + tiff2pdf (which keep the G4 data as it is)
// and with ImageMagick's convert; prints pages per second (min / median / max), the ratios of the
// medians and the PDF bytes against the TIFF bytes. Run: build/dev/bench/scrivio_print_bench [runs]
#include "DocServer.h"
#include "ImageView.h"
#include "PdfPrintRig.h"
#include "SampleMaker.h"
#include "SampleServer.h"
#include "ServerOptions.h"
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
    bench::PdfPrintRig rig(pdf);
    if (!rig.ready())
        return -1;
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
    const qint32 rc = rig.lead.imgPrintDoc(request, printed, errorText);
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

// Seconds for tiffcp to join the pages into one TIFF and tiff2pdf to write it as a PDF.
double tiff2pdfRun(const QStringList &tiffcpArgs, const QStringList &tiff2pdfArgs)
{
    QElapsedTimer timer;
    timer.start();
    const int a = QProcess::execute(QStringLiteral("tiffcp"), tiffcpArgs);
    const int b = a == 0 ? QProcess::execute(QStringLiteral("tiff2pdf"), tiff2pdfArgs) : -1;
    const double s = double(timer.nsecsElapsed()) / 1e9;
    if (a != 0 || b != 0) {
        std::fprintf(stderr, "tiffcp + tiff2pdf failed (%d, %d)\n", a, b);
        return -1;
    }
    return s;
}

std::vector<double> pagesPerSecond(const std::vector<double> &seconds)
{
    std::vector<double> rates;
    for (double s : seconds)
        rates.push_back(kPages / s);
    return rates;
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

    qint64 tiffBytes = 0;
    for (const QString &page : plain)
        tiffBytes += QFileInfo(page).size();
    const QString joined = QDir(samples.path()).filePath(QStringLiteral("joined.tif"));
    const QString peerPdf = QDir(samples.path()).filePath(QStringLiteral("tiff2pdf.pdf"));
    const QStringList tiffcpArgs = QStringList(plain) << joined;
    const QStringList tiff2pdfArgs {QStringLiteral("-o"), peerPdf, joined};
    bench::printCommand(QStringLiteral("tiffcp"), tiffcpArgs, 3);
    bench::printCommand(QStringLiteral("tiff2pdf"), tiff2pdfArgs);
    // convert takes minutes for the whole document: it gets the first kConvertPages pages.
    constexpr int kConvertPages = 10;
    const QStringList convertPages = plain.mid(0, kConvertPages);
    if (!convert.isEmpty())
        bench::printCommand(convert, QStringList(convertPages) << QStringLiteral("PDFA:convert.pdf"), 3);

    const QString policy = writeMagickPolicy(QDir(samples.path()).filePath(QStringLiteral("magick")));
    const QString pdf = QDir(samples.path()).filePath(QStringLiteral("print.pdf"));
    std::vector<double> ours, tiff2pdf, magick;
    qint64 ourBytes = 0, peerBytes = 0;
    for (int i = 0; i < runs; ++i) {
        const double s = printRun(cached, encBytes, pdf);
        if (s < 0)
            return 1;
        ours.push_back(s);
        ourBytes = QFileInfo(pdf).size();
        QFile::remove(joined);
        const double t = tiff2pdfRun(tiffcpArgs, tiff2pdfArgs);
        if (t >= 0) {
            tiff2pdf.push_back(t);
            peerBytes = QFileInfo(peerPdf).size();
        }
        if (!convert.isEmpty() && i == 0) {
            const double c = convertRun(
                convert, convertPages, QDir(samples.path()).filePath(QStringLiteral("convert.pdf")), policy);
            if (c >= 0)
                magick.push_back(kConvertPages / c);
        }
    }
    cPrinter::ResetCurrentPrinter();
    const bench::Spread o = bench::spread(pagesPerSecond(ours));
    std::printf("%d pages of document %d (G4 TIFF, 2550 x 3300), %d runs (min / median / max)\n", kPages, kDoc, runs);
    std::printf("print job to PDF          %s\n", bench::format(o, "pages/s").c_str());
    std::printf("PDF bytes                 %.2f x the TIFF files (%lld against %lld; target at most 1.3)\n",
        double(ourBytes) / double(tiffBytes),
        qlonglong(ourBytes),
        qlonglong(tiffBytes));
    if (!tiff2pdf.empty()) {
        const bench::Spread t = bench::spread(pagesPerSecond(tiff2pdf));
        std::printf("tiffcp + tiff2pdf         %s\n", bench::format(t, "pages/s").c_str());
        std::printf("ratio of medians          %.2f (target at least 0.5)\n", o.median / t.median);
        std::printf("tiff2pdf's PDF bytes      %.2f x the TIFF files\n", double(peerBytes) / double(tiffBytes));
    }
    if (magick.empty()) {
        std::printf("convert                   skipped: ImageMagick's convert is not installed or failed\n");
    } else {
        std::printf("convert, first %d pages   %.2f pages/s (one run)\n", kConvertPages, magick.front());
        std::printf("ratio                     %.2f\n", o.median / magick.front());
    }
    return 0;
}
