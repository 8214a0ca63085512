// Property items of an accepted initial contact: each item either raises PropertyChanged with a
// name that holds no "=", or stops the answer with error 5 before the contact is reported.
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
    const QString items
        = scrivio::Windows1252::toText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString dot(QChar(0x00B7));
    const QString key = QStringLiteral("fuzz");
    scrivio::clsRC4 rc4;
    const QString wire = rc4.EncryptString(QStringLiteral("IC") + dot + QStringLiteral("OK") + dot + items, key, true);

    scrivio::cErrObject errors;
    cClientHandlers handlers;
    handlers.setERRR(&errors);
    int contacts = 0;
    QObject::connect(&handlers, &cClientHandlers::InitialContact, &handlers, [&] { ++contacts; });
    QObject::connect(
        &handlers, &cClientHandlers::PropertyChanged, &handlers, [&](const QString &name, const QString &) {
            if (name.contains(QLatin1Char('=')))
                std::abort();
        });
    const qint32 result = handlers.ProcessResponse(dot, key, wire, QString());
    if (result != 0 && result != 5)
        std::abort();
    if ((result == 0) != (contacts == 1))
        std::abort();
    return 0;
}
