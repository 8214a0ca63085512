// Bytes a printed page takes in the PDF, by kind of page, against the page file it was printed
// from: a 1-bit G4 TIFF, a grey PNG scan, a colour PNG, a colour JPEG (fit to page on A4 at the
// PDF printer's 1200 dpi), and a 1-bit 1200 dpi letter page larger than the printable area, with
// the peak memory its printing added above the decoded page.
// Run: build/dev/bench/scrivio_print_bytes_bench
#include "ImagingFixtures.h"
#include "PdfPrintRig.h"
#include "cPrinter.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace scrivio;
using namespace scrivio::test;

namespace
{

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const qsizetype n = qsizetype(qstrlen(field));
        if (line.startsWith(field) && line.size() > n && line.at(n) == ':')
            return line.mid(n + 1).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Starts a new peak: the kernel forgets the highest resident size so far.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A scan-like page: the text page on a slightly uneven paper tone, in grey or with colour marks.
QImage scanned(const QImage &mono, bool colour)
{
    QImage page = mono.convertToFormat(colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    for (int y = 0; y < page.height(); ++y) {
        if (colour) {
            auto *row = reinterpret_cast<QRgb *>(page.scanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                if (qGray(row[x]) > 128)
                    row[x] = qRgb(250 - (x + y) % 5, 248 - (x * 3 + y) % 4, 240 - y % 6);
                if (x > page.width() / 2 && y < page.height() / 8)
                    row[x] = qRgb(200, 30 + (x % 40), 40);
            }
        } else {
            uchar *row = page.scanLine(y);
            for (int x = 0; x < page.width(); ++x)
                if (row[x] > 128)
                    row[x] = uchar(245 - (x + 2 * y) % 9);
        }
    }
    page.setDotsPerMeterX(mono.dotsPerMeterX());
    page.setDotsPerMeterY(mono.dotsPerMeterY());
    return page;
}

// Prints one page file into pdf (fit to page); false when the job fails.
bool printPage(const QString &page, const QString &pdf)
{
    bench::PdfPrintRig rig(pdf);
    if (!rig.ready())
        return false;
    qint16 printed = 0;
    QString errorText;
    PrintDocRequest request;
    request.pages = {page};
    rig.lead.imgPrintDoc(request, printed, errorText);
    return printed == 1 && QFile::exists(pdf);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--letter") == 0) {
        // The child: PDF bytes, decoded bytes and the peak KiB printing added, on one line.
        const QString page = QString::fromLocal8Bit(argv[2]);
        Raster decoded;
        decoded.loadFromFile(page);
        resetPeak();
        const long before = statusKiB("VmRSS");
        const QString pdf = page + QStringLiteral(".pdf");
        if (!printPage(page, pdf))
            return 1;
        std::printf("%lld %lld %ld\n",
            QFileInfo(pdf).size(),
            qint64(decoded.image().sizeInBytes()),
            statusKiB("VmHWM") - before);
        cPrinter::ResetCurrentPrinter();
        return 0;
    }
    QTemporaryDir dir;
    const QImage text = makeTextPage(2550, 3300, 300);
    const QImage grey = scanned(makeTextPage(1275, 1650, 150), false);
    const QImage colour = scanned(makeTextPage(1275, 1650, 150), true);
    struct Kind {
        const char *name;
        const char *file;
        QByteArray bytes;
    } kinds[] = {
        {"1-bit G4 TIFF, 2550 x 3300", "text.tif", makeG4(text, 300)},
        {"grey PNG, 1275 x 1650", "grey.png", encoded(grey, "png")},
        {"colour PNG, 1275 x 1650", "colour.png", encoded(colour, "png")},
        {"colour JPEG q90, 1275 x 1650", "colour.jpg", encoded(colour, "jpeg", 90)},
    };
    std::printf("%-34s %12s %12s %8s\n", "page", "source bytes", "PDF bytes", "ratio");
    for (const Kind &k : kinds) {
        const QString page = dir.filePath(QString::fromLatin1(k.file));
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly) || f.write(k.bytes) != k.bytes.size())
            return 1;
        f.close();
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        if (!printPage(page, pdf)) {
            std::fprintf(stderr, "printing %s failed\n", k.name);
            return 1;
        }
        const qint64 out = QFileInfo(pdf).size();
        std::printf("%-34s %12lld %12lld %8.2f\n", k.name, qint64(k.bytes.size()), out, double(out) / k.bytes.size());
    }

    // Larger than the printable area: scaled from the page's own pixels to the printer's. Printed
    // by a process of its own, so that its peak memory is the print's and not that of drawing the
    // page here.
    const QString big = dir.filePath(QStringLiteral("letter1200.tif"));
    qint64 source = 0;
    {
        const QByteArray g4 = makeG4(makeTextPage(10200, 13200, 1200), 1200);
        QFile f(big);
        if (!f.open(QIODevice::WriteOnly) || f.write(g4) != g4.size())
            return 1;
        source = g4.size();
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--letter"), big});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "printing the 1200 dpi letter page failed\n");
        return 1;
    }
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 3)
        return 1;
    const qint64 out = figures.at(0).toLongLong();
    std::printf("%-34s %12lld %12lld %8.2f\n",
        "1-bit G4 TIFF 1200 dpi, 10200 x 13200",
        source,
        out,
        double(out) / double(source));
    std::printf("decoded 1-bit page %.1f MB; printing it raised the peak by %.1f MB\n",
        figures.at(1).toDouble() / 1e6,
        figures.at(2).toDouble() / 1024.0);
    cPrinter::ResetCurrentPrinter();
    return 0;
}
