// Page files as the server sends them: any bytes, once put back in order, either decode into a
// raster whose reported size matches its pixels or fail with the component's error; the group 4
// data of a 1-bit TIFF page, as printing to PDF keeps it, is read and checked against the pixels.
#include "Raster.h"

#include "PdfG4Images.h"
#include "PlatformError.h"
#include "TiffDecoder.h"
#include "cClientHandlers.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace scrivio;
    static int argc = 1;
    static char name[] = "fuzz_raster";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A few kilobytes of group 4 data can declare a page of hundreds of megabytes; a smaller
        // budget keeps each input quick under the sanitizers while the limit itself is still hit.
        Raster::setMaxDecodedBytes(64 << 20);
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);

    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.isEmpty()) {
        cClientHandlers protocol;
        protocol.N5148F(bytes, 1640, 1);
    }
    try {
        Raster raster;
        raster.loadFromMemory(bytes);
        if (raster.hasImage()
            && (raster.width() != raster.image().width() || raster.height() != raster.image().height()))
            std::abort();
        QSize stored;
        const QByteArray groupFour = TiffDecoder::groupFourData(bytes, stored);
        if (raster.hasImage() && stored == raster.image().size())
            PdfG4Images::decodesTo(groupFour, raster.image());
    } catch (const PlatformError &) {
    }
    return 0;
}
