// Hex decoding of response bodies: any text decodes to one byte per pair of characters (a final
// odd character alone), and hex coding then decoding gives any text back.
#include "Windows1252.h"
#include "clsRC4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = scrivio::Windows1252::toText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    scrivio::clsRC4 rc4;
    const QString decoded = rc4.DeHex(text);
    if (decoded.size() != (text.size() + 1) / 2)
        std::abort();
    const QString hex = rc4.EnHex(text);
    if (hex.size() != 2 * text.size() || rc4.DeHex(hex) != text || rc4.DeHex(hex.toLower()) != text)
        std::abort();
    return 0;
}
