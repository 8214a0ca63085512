// The per-user settings file as another program may have left it: any bytes read back through
// the settings store give texts and Booleans, never a crash.
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    for (const char *section : {"Settings", "dlgThumbs.", "dlgPrint"}) {
        for (const char *key : {"Grayscale", "LargeButtons", "Form.Left", "ShowMore", "DefaultPublicKey"}) {
            store.read(app, QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("x"));
            store.readBool(app, QString::fromLatin1(section), QString::fromLatin1(key), true);
        }
    }
    store.save(app, QStringLiteral("Settings"), QStringLiteral("Grayscale"), QStringLiteral("True"));
    if (!store.readBool(app, QStringLiteral("Settings"), QStringLiteral("Grayscale"), false))
        std::abort();
    return 0;
}
