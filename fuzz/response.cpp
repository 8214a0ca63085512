// Response processing with arbitrary keys, delimiters and bodies. Input: one byte giving the key
// length (1 to 24), the key, one delimiter byte, then the body. The body is processed as it came
// and, so that the fields are reached too, as the plain text of a well-formed enciphered answer.
#include "Windows1252.h"
#include "cClientHandlers.h"
#include "cErrObject.h"
#include "clsRC4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using scrivio::cClientHandlers;
    using scrivio::Windows1252;
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype keyLength = qsizetype(data[0] % 24) + 1;
    const QString key = Windows1252::toText(input.mid(1, keyLength));
    const QString delimiter = Windows1252::toText(input.mid(1 + keyLength, 1));
    const QString body = Windows1252::toText(input.mid(2 + keyLength));

    scrivio::cErrObject errors;
    cClientHandlers handlers;
    handlers.setERRR(&errors);
    int pageCounts = 0;
    QObject::connect(&handlers, &cClientHandlers::PageCount, &handlers, [&] { ++pageCounts; });

    handlers.ProcessResponse(delimiter, key, body, QString());

    scrivio::clsRC4 rc4;
    const QString wire = rc4.EncryptString(body, key, true);
    handlers.ProcessResponse(delimiter, key, wire, QString());

    // Read as a page count whatever its first field: the count is reported exactly when the
    // result is 0, and any other result is the number recorded.
    pageCounts = 0;
    errors.Clear();
    const qint32 result = handlers.ProcessResponse(delimiter, key, wire, QStringLiteral("PC"));
    if ((result == 0) != (pageCounts == 1) || pageCounts > 1)
        std::abort();
    if (result != 0 && errors.Number() != result)
        std::abort();
    return 0;
}
