// The per-user settings file as another program may have left it: any bytes read back through
// the settings store give texts, Booleans and numbers, never a crash, and what is saved into it
// reads back as saved.
#include "Conversions.h"
#include "PlatformError.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace scrivio;
    static QTemporaryDir home;
    static const bool pointed = qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (!pointed || !home.isValid())
        std::abort();
    const QString app = QStringLiteral("ScrivioInet2");
    const QString path = SettingsStore::filePath(app);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    SettingsStore store;
    // The keys the control, the print job and the dialogs read, with the conversions they apply:
    // Booleans, texts, and 16- or 32-bit numbers (whose overflow is the one error they expect).
    struct Key {
        const char *section;
        const char *key;
        enum { Text, Bool, Int16, Int32 } kind;
    };
    static const Key keys[] = {
        {"Settings", "ButtonCaptions", Key::Bool},
        {"Settings", "BigButtons", Key::Bool},
        {"Settings", "GrayScale", Key::Bool},
        {"Settings", "ShowPrintDebugInfo", Key::Text},
        {"Settings", "DefaultPublicKey", Key::Text},
        {"dlgThumbs.", "Form.Left", Key::Int32},
        {"dlgThumbs.", "Form.Top", Key::Int32},
        {"dlgThumbs.", "Form.Width", Key::Int32},
        {"dlgThumbs.", "Form.Height", Key::Int32},
        {"dlgThumbs.", "mnuPopToolbar", Key::Bool},
        {"dlgThumbs.", "mnuPopup1LargeButtons", Key::Bool},
        {"dlgThumbs.", "mnuPopup1ButtonCaptions", Key::Bool},
        {"dlgThumbs.", "ItemSizeFactor", Key::Int32},
        {"dlgPrint", "ShowMore", Key::Bool},
    };
    for (const Key &k : keys) {
        const QString section = QString::fromLatin1(k.section);
        const QString key = QString::fromLatin1(k.key);
        const QString text = store.read(app, section, key, QStringLiteral("100"));
        store.readBool(app, section, key, true);
        try {
            if (k.kind == Key::Int16)
                conv::toInt16(text);
            else if (k.kind == Key::Int32)
                conv::toInt32(text);
        } catch (const PlatformError &e) {
            if (e.number() != err::kOverflow && e.number() != err::kTypeMismatch)
                std::abort();
        }
    }
    // What the control saves into such a file reads back as saved, and the rest of it stays readable.
    const QString saved = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 40)))
                              .remove(QLatin1Char('\0'));
    store.save(app, QStringLiteral("Settings"), QStringLiteral("DefaultPublicKey"), saved);
    store.save(app, QStringLiteral("Settings"), QStringLiteral("Grayscale"), QStringLiteral("True"));
    if (!store.readBool(app, QStringLiteral("Settings"), QStringLiteral("Grayscale"), false))
        std::abort();
    if (store.read(app, QStringLiteral("Settings"), QStringLiteral("DefaultPublicKey")) != saved)
        std::abort();
    return 0;
}
