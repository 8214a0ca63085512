// The control's property bag file as a container may hand it over: any bytes are loaded as the
// INI file and read by the control's own ReadProperties (every persisted property through its put,
// with the overflow and invalid-value rules of each). Nothing may crash, and what the control then
// writes back must survive the file: saved, loaded and read again, it writes the same bag.
#include "DialogRunner.h"
#include "ImageView_p.h"
#include "Prompter.h"
#include "PropertyBag.h"
#include "ScratchApplication.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

using namespace scrivio;

// One control for the whole run: building one per input is most of the cost, and ReadProperties
// puts every persisted property anyway.
struct Harness {
    static char *programName()
    {
        static char name[] = "fuzz_property_bag";
        return name;
    }
    ScratchApplication scratch {programName()};

    Harness()
    {
        view = std::make_unique<ImageView>();
        inside(view).setPrompter(&prompter);
        inside(view).setDialogRunner(&dialogs);
        Ambient ambient;
        ambient.Font = QFont(QStringLiteral("DejaVu Sans"), 10);
        ambient.UserMode = true;
        view->setAmbient(ambient);
        inside(view).InitProperties();
    }

    QString file(const char *name) const { return scratch.file(name); }

    // The log file of a bag names a path the control writes; a fuzzed path must not land
    // anywhere outside the scratch folder.
    void confine(PropertyBag &bag) const
    {
        if (bag.contains(QStringLiteral("LogFileName")))
            bag.WriteProperty(QStringLiteral("LogFileName"), file("control.log"), QVariant());
    }

    QVariantList written()
    {
        PropertyBag bag;
        inside(view).WriteProperties(bag);
        QVariantList values;
        for (const QString &key : bag.keys())
            values << key << bag.ReadProperty(key, QVariant());
        return values;
    }

    ScriptedPrompter prompter;
    ScriptedDialogRunner dialogs;
    std::unique_ptr<ImageView> view;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never destroyed: Qt cannot be torn down safely from the exit handlers.
    static Harness &h = *new Harness;
    const QString input = h.file("input.ini");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    PropertyBag bag;
    if (!bag.loadIni(input))
        return 0;
    // Every key as a container reads it, with each kind of default.
    for (const QString &key : bag.keys()) {
        for (const QVariant &like : {QVariant(),
                 QVariant(QString()),
                 QVariant(true),
                 QVariant(qint32(7)),
                 QVariant::fromValue(qint16(7)),
                 QVariant::fromValue(quint32(7)),
                 QVariant(1.5)})
            bag.ReadProperty(key, like);
    }
    h.confine(bag);
    inside(h.view).ReadProperties(bag);
    const QVariantList first = h.written();

    // What the control wrote, through the file and back.
    PropertyBag out;
    inside(h.view).WriteProperties(out);
    h.confine(out);
    const QString saved = h.file("saved.ini");
    QFile::remove(saved);
    if (!out.saveIni(saved))
        std::abort();
    PropertyBag back;
    if (!back.loadIni(saved))
        std::abort();
    inside(h.view).ReadProperties(back);
    if (h.written() != first)
        std::abort();

    h.prompter.clear();
    h.dialogs.clear();
    QCoreApplication::processEvents();
    // Outside an event loop nothing runs deferred deletes (the toolbar's old buttons, for one):
    // without this every input would leave them behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
