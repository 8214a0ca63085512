// Page pipeline benchmarks: read + descramble + decode + scale-to-gray to 1000 pixels wide, for a
// 300 dpi G4 page and a colour JPEG page, and the parts on their own beside bare libtiff; the same
// pages made into thumbnails; scale-to-gray at thumbnail size and for an A3 page at fit width.
#include "ImagingBench.h"

#include "BareLibtiff.h"
#include "ImagingFixtures.h"
#include "PageScaler.h"
#include "Raster.h"
#include "RasterView.h"
#include "ThumbnailDecoder.h"
#include "cClientHandlers.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace scrivio::bench
{

namespace
{

    constexpr int kEncBytes = 1640;
    constexpr int kWidth = 2550; // 8.5 x 11 in at 300 dpi
    constexpr int kHeight = 3300;
    constexpr int kThumbWidth = 1000;

    QByteArray colourPageJpeg()
    {
        QImage page(kWidth, kHeight, QImage::Format_RGB32);
        page.fill(QColor(250, 248, 240));
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::Antialiasing);
            QRadialGradient g(QPointF(1800, 700), 600);
            g.setColorAt(0, QColor(220, 60, 40));
            g.setColorAt(1, QColor(40, 90, 200));
            p.setBrush(g);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(1800, 700), 550, 450);
            p.setBrush(QColor(30, 140, 70));
            p.drawRect(200, 1500, 2100, 300);
            p.setPen(QColor(20, 20, 60));
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(36);
            p.setFont(font);
            for (int y = 1900; y < 3100; y += 54)
                p.drawText(
                    200, y, QStringLiteral("Colour page %1: the quick brown fox jumps over the lazy dog.").arg(y));
        }
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "jpeg", 85);
        return bytes;
    }

    // The two sample pages, made once, as files: plain and scrambled with the payload rule.
    struct Samples {
        QTemporaryDir dir;
        QByteArray g4;
        QByteArray jpeg;
        QString g4Scrambled;
        QString jpegScrambled;

        static QString writeFile(const QString &path, const QByteArray &bytes)
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return path;
        }
        static QByteArray scrambled(QByteArray bytes)
        {
            std::reverse(bytes.begin(), bytes.begin() + std::min<qsizetype>(kEncBytes, bytes.size()));
            return bytes;
        }
        Samples()
            : g4(test::makeG4(test::makeTextPage(kWidth, kHeight, 300), 300))
            , jpeg(colourPageJpeg())
        {
            g4Scrambled = writeFile(dir.filePath(QStringLiteral("g4")), scrambled(g4));
            jpegScrambled = writeFile(dir.filePath(QStringLiteral("jpeg")), scrambled(jpeg));
        }
        static Samples &get()
        {
            static Samples samples;
            return samples;
        }
    };

    QSize thumbSize(const Raster &r)
    {
        return QSize(kThumbWidth, int(std::lround(double(r.height()) * kThumbWidth / r.width())));
    }

    // What the control does for a page: read the file, descramble it, decode it; then scale to gray
    // (a JPEG page shown that small is decoded reduced).
    void pipeline(benchmark::State &state, const QString &path)
    {
        cErrObject errors;
        cLeadImageFunctions imaging;
        imaging.setERRR(&errors);
        PageScaler scaler;
        QImage out;
        for (auto _ : state) {
            QByteArray bytes;
            if (imaging.imgDecryptToArray(path, bytes, kEncBytes) != 0) {
                state.SkipWithError("descramble failed");
                break;
            }
            // As the control loads a page for a view that shows it kThumbWidth pixels wide.
            Raster raster;
            try {
                raster.loadFromMemory(bytes, kThumbWidth);
            } catch (const PlatformError &) {
                state.SkipWithError("decode failed");
                break;
            }
            QRect from;
            const QImage &pixels
                = raster.pixelsFor(QRect(0, 0, raster.width(), raster.height()), thumbSize(raster), from);
            scaler.scale(pixels, from, thumbSize(raster), true, QImage::Format_Grayscale8, out);
            benchmark::DoNotOptimize(out.constBits());
        }
    }

    void BM_G4PagePipeline(benchmark::State &state)
    {
        pipeline(state, Samples::get().g4Scrambled);
    }
    BENCHMARK(BM_G4PagePipeline)->Unit(benchmark::kMillisecond);

    void BM_JpegPagePipeline(benchmark::State &state)
    {
        pipeline(state, Samples::get().jpegScrambled);
    }
    BENCHMARK(BM_JpegPagePipeline)->Unit(benchmark::kMillisecond);

    // The first stage of the pipeline on its own: read the page file and undo the payload rule.
    void BM_G4ReadDescramble(benchmark::State &state)
    {
        cErrObject errors;
        cLeadImageFunctions imaging;
        imaging.setERRR(&errors);
        for (auto _ : state) {
            QByteArray bytes;
            if (imaging.imgDecryptToArray(Samples::get().g4Scrambled, bytes, kEncBytes) != 0) {
                state.SkipWithError("descramble failed");
                break;
            }
            benchmark::DoNotOptimize(bytes.constData());
        }
    }
    BENCHMARK(BM_G4ReadDescramble)->Unit(benchmark::kMillisecond);

    void BM_G4Decode(benchmark::State &state)
    {
        const QByteArray &bytes = Samples::get().g4;
        for (auto _ : state) {
            Raster raster;
            raster.loadFromMemory(bytes);
            benchmark::DoNotOptimize(raster.image().constBits());
        }
    }
    BENCHMARK(BM_G4Decode)->Unit(benchmark::kMillisecond);

    // libtiff on its own (BareLibtiff.h).
    void BM_G4DecodeBareLibtiff(benchmark::State &state)
    {
        const QByteArray &bytes = Samples::get().g4;
        std::vector<unsigned char> pixels;
        for (auto _ : state) {
            bareLibtiffDecode(bytes, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    BENCHMARK(BM_G4DecodeBareLibtiff)->Unit(benchmark::kMillisecond);

    // A quarter turn of the decoded 300 dpi page (the Rotate commands).
    void BM_G4QuarterTurn(benchmark::State &state)
    {
        Raster page;
        page.loadFromMemory(Samples::get().g4);
        for (auto _ : state) {
            Raster turned = page;
            turned.rotate(9000);
            benchmark::DoNotOptimize(turned.image().constBits());
        }
    }
    BENCHMARK(BM_G4QuarterTurn)->Unit(benchmark::kMillisecond);

    void BM_G4DecodeQtReader(benchmark::State &state)
    {
        const QByteArray &bytes = Samples::get().g4;
        for (auto _ : state) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "tiff");
            QImage image = reader.read();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    BENCHMARK(BM_G4DecodeQtReader)->Unit(benchmark::kMillisecond);

    void BM_G4ScaleToGray(benchmark::State &state)
    {
        Raster raster;
        raster.loadFromMemory(Samples::get().g4);
        PageScaler scaler;
        QImage out;
        for (auto _ : state) {
            scaler.scale(
                raster.image(), raster.image().rect(), thumbSize(raster), true, QImage::Format_Grayscale8, out);
            benchmark::DoNotOptimize(out.constBits());
        }
    }
    BENCHMARK(BM_G4ScaleToGray)->Unit(benchmark::kMillisecond);

    // Scale-to-gray of a 1-bit page, whole, into an 8-bit grey image of `size`.
    void scaleToGray(benchmark::State &state, const QByteArray &page, QSize size)
    {
        Raster raster;
        raster.loadFromMemory(page);
        PageScaler scaler;
        QImage out;
        for (auto _ : state) {
            scaler.scale(raster.image(), raster.image().rect(), size, true, QImage::Format_Grayscale8, out);
            benchmark::DoNotOptimize(out.constBits());
        }
    }

    // An A3 page at 600 dpi (7016 × 9921).
    const QByteArray &a3Page()
    {
        static const QByteArray a3 = test::makeG4(test::makeTextPage(7016, 9921, 600), 600);
        return a3;
    }

    // What the view does when it first shows the page at fit width with grayscale on: scale-to-gray
    // into the 8-bit grey page it keeps for repaints, at a ratio of about 1 : 2.6.
    void BM_G4ScaleToGrayFitWidth(benchmark::State &state)
    {
        scaleToGray(state, Samples::get().g4, QSize(1000 - 16, 1273));
    }
    BENCHMARK(BM_G4ScaleToGrayFitWidth)->Unit(benchmark::kMillisecond);

    // What a thumbnail takes: the page fitted into the thumbnail window's default item box
    // (149 × 194), about 1 : 17 both ways.
    void BM_G4ScaleToGrayThumbnail(benchmark::State &state)
    {
        scaleToGray(state, Samples::get().g4, QSize(149, 193));
    }
    BENCHMARK(BM_G4ScaleToGrayThumbnail)->Unit(benchmark::kMillisecond);

    // The A3 page at fit width in the same view: about 1 : 7.1.
    void BM_G4A3ScaleToGrayFitWidth(benchmark::State &state)
    {
        scaleToGray(state, a3Page(), QSize(1000 - 16, 1391));
    }
    BENCHMARK(BM_G4A3ScaleToGrayFitWidth)->Unit(benchmark::kMillisecond);

    // The A3 page as a thumbnail (149 × 211), about 1 : 47.
    void BM_G4A3ScaleToGrayThumbnail(benchmark::State &state)
    {
        scaleToGray(state, a3Page(), QSize(149, 211));
    }
    BENCHMARK(BM_G4A3ScaleToGrayThumbnail)->Unit(benchmark::kMillisecond);

    // Qt's own smooth scaling of the same 1-bit page, for comparison (it stays 1-bit).
    void BM_G4QtSmoothScale(benchmark::State &state)
    {
        Raster raster;
        raster.loadFromMemory(Samples::get().g4);
        for (auto _ : state) {
            QImage out = raster.image().scaled(thumbSize(raster), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(out.constBits());
        }
    }
    BENCHMARK(BM_G4QtSmoothScale)->Unit(benchmark::kMillisecond);

    void BM_JpegDecode(benchmark::State &state)
    {
        const QByteArray &bytes = Samples::get().jpeg;
        for (auto _ : state) {
            Raster raster;
            raster.loadFromMemory(bytes);
            benchmark::DoNotOptimize(raster.image().constBits());
        }
    }
    BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

    // The work of one thumbnail on a decoding thread: decode the page and fit it into the thumbnail
    // window's default item box.
    void BM_G4PageThumbnail(benchmark::State &state)
    {
        for (auto _ : state) {
            const ThumbnailDecoder::Result r = ThumbnailDecoder::decode(Samples::get().g4, QSize(149, 194));
            benchmark::DoNotOptimize(r.image.constBits());
        }
    }
    BENCHMARK(BM_G4PageThumbnail)->Unit(benchmark::kMillisecond);

    void BM_JpegPageThumbnail(benchmark::State &state)
    {
        for (auto _ : state) {
            const ThumbnailDecoder::Result r = ThumbnailDecoder::decode(Samples::get().jpeg, QSize(149, 194));
            benchmark::DoNotOptimize(r.image.constBits());
        }
    }
    BENCHMARK(BM_JpegPageThumbnail)->Unit(benchmark::kMillisecond);

    // A repaint while panning at fit width (grayscale on): the view copies from its cached scaled page.
    void BM_ViewRepaintWhilePanning(benchmark::State &state)
    {
        RasterView view;
        view.setFrameShape(QFrame::NoFrame);
        view.resize(1000, 800);
        view.setGrayscale(1);
        Raster raster;
        raster.loadFromMemory(Samples::get().g4);
        view.setRaster(std::move(raster));
        view.setSizeMode(2);
        QImage target(view.viewport()->size(), QImage::Format_RGB32);
        view.viewport()->render(&target); // scales once and fills the cache
        const int maximum = view.verticalScrollInfo().maximum;
        int position = 0;
        for (auto _ : state) {
            position = (position + 37) % (maximum + 1);
            view.setVerticalScrollPosition(position);
            view.viewport()->render(&target);
            benchmark::DoNotOptimize(target.constBits());
        }
    }
    BENCHMARK(BM_ViewRepaintWhilePanning)->Unit(benchmark::kMicrosecond);

    // The reference for the repaint: drawing the cached scaled page once into the same target.
    void BM_DrawCachedScaledPageOnce(benchmark::State &state)
    {
        Raster raster;
        raster.loadFromMemory(Samples::get().g4);
        PageScaler scaler;
        QImage scaled;
        scaler.scale(
            raster.image(), raster.image().rect(), QSize(1000 - 16, 1273), true, QImage::Format_Grayscale8, scaled);
        QImage target(1000, 800, QImage::Format_RGB32);
        for (auto _ : state) {
            QPainter p(&target);
            p.drawImage(QPointF(0, -100), scaled);
            p.end();
            benchmark::DoNotOptimize(target.constBits());
        }
    }
    BENCHMARK(BM_DrawCachedScaledPageOnce)->Unit(benchmark::kMicrosecond);

} // namespace

bool writeSamples(const QString &dir)
{
    QDir().mkpath(dir);
    const Samples &s = Samples::get();
    return !Samples::writeFile(QDir(dir).filePath(QStringLiteral("page-g4.tif")), s.g4).isEmpty()
        && !Samples::writeFile(QDir(dir).filePath(QStringLiteral("page-colour.jpg")), s.jpeg).isEmpty();
}

} // namespace scrivio::bench
