// The number conversions of the control's rules: reading the leading number fails only with an
// overflow, and a whole-text conversion that succeeds agrees with it and lies in the range asked for.
#include "Conversions.h"
#include "PlatformError.h"
#include "Windows1252.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace scrivio;
    const QString text = Windows1252::toText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    double leading = 0;
    try {
        leading = conv::readNumber(text);
    } catch (const PlatformError &e) {
        if (e.number() != err::kOverflow)
            std::abort();
        return 0;
    }
    try {
        const double whole = conv::toDouble(text);
        if (!std::isfinite(whole) || !(whole == leading))
            std::abort();
    } catch (const PlatformError &e) {
        if (e.number() != err::kTypeMismatch && e.number() != err::kOverflow)
            std::abort();
    }
    try {
        const qint16 small = conv::toInt16(leading);
        if (std::fabs(small - leading) > 0.5)
            std::abort();
    } catch (const PlatformError &e) {
        if (e.number() != err::kOverflow || std::fabs(leading) < 32767.5)
            std::abort();
    }
    try {
        const qint32 large = conv::toInt32(leading);
        if (std::fabs(double(large) - leading) > 0.5)
            std::abort();
    } catch (const PlatformError &e) {
        if (e.number() != err::kOverflow || std::fabs(leading) < 2147483647.5)
            std::abort();
    }
    return 0;
}
