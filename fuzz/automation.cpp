// The viewer's automation lines as a script may send them: each line of the input goes through
// the whole dispatcher (JSON parsing, command and field checks, the host's put/get/call
// conversions, clicks, keys, menus, queued answers and dialogs) on a real control that has no
// server. Every line must give exactly one reply that is one JSON object on one line, and nothing
// may crash or block.
//
// Whole commands are dispatched, not just the parser: the control is built once per run (its
// construction is most of the cost) and a fresh Automation per input, so queued answers and
// waits do not pile up. A few fields are rewritten before dispatch because they name things
// outside the run: a snapshot's path, the log file, and the server address (always a closed
// loopback port); a resize is kept to a size whose snapshot fits in memory. Under the sanitizers
// this runs about 125 inputs a second; libFuzzer's leak check after inputs that leave Qt's lazy
// caches filled brings it to about 40, still enough to keep whole commands in the fuzz.
#include "Automation.h"

#include "ImageView_p.h"
#include "ScratchApplication.h"
#include "Viewer.h"
#include "cPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

using namespace scrivio;

struct Harness {
    static char *programName()
    {
        static char name[] = "fuzz_automation";
        return name;
    }
    ScratchApplication scratch {programName()};

    Harness()
    {
        // A port that was just free and is closed again: every request is refused at once.
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                std::abort();
            closedAddress = QStringLiteral("http://127.0.0.1:%1/engine").arg(probe.serverPort());
        }
        QString reason;
        if (!cPrinter::UsePrinterOption(QStringLiteral("pdf:") + scratch.file("print.pdf"), &reason))
            std::abort();
        viewer = std::make_unique<Viewer>(ViewerOptions {});
        inside(viewer->control()).setPrompter(&idlePrompter);
        inside(viewer->control()).setDialogRunner(&idleDialogs);
        viewer->start();
        viewer->control().setEngineAddress(closedAddress);
    }

    // The line as dispatched: unchanged unless it names a path, an address or a size (see above).
    QByteArray confine(const QByteArray &line) const
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return line;
        QJsonObject c = doc.object();
        const QString cmd = c.value(QLatin1String("cmd")).toString();
        const QString name = c.value(QLatin1String("name")).toString();
        auto is = [](const QString &text, const char *what) {
            return text.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
        };
        bool changed = false;
        if (cmd == QLatin1String("snapshot") && c.contains(QLatin1String("path"))) {
            c.insert(QStringLiteral("path"), scratch.file("snapshot.png"));
            changed = true;
        } else if (cmd == QLatin1String("set") && is(name, "LogFileName")) {
            c.insert(QStringLiteral("value"), scratch.file("control.log"));
            changed = true;
        } else if (cmd == QLatin1String("set") && is(name, "EngineAddress")) {
            c.insert(QStringLiteral("value"), closedAddress);
            changed = true;
        } else if (cmd == QLatin1String("call") && is(name, "LoadDocumentByDocID")) {
            QJsonArray args = c.value(QLatin1String("args")).toArray();
            if (args.size() >= 3) {
                args[2] = closedAddress;
                c.insert(QStringLiteral("args"), args);
                changed = true;
            }
        } else if (cmd == QLatin1String("resize")) {
            for (const char *field : {"width", "height"}) {
                const QJsonValue v = c.value(QLatin1String(field));
                if (v.isDouble() && v.toDouble() > 2000) {
                    c.insert(QLatin1String(field), 2000);
                    changed = true;
                }
            }
        }
        return changed ? QJsonDocument(c).toJson(QJsonDocument::Compact) : line;
    }

    QString closedAddress;
    // Between inputs: boxes and dialogs still get the safe answer, never a real window.
    AutomationPrompter idlePrompter;
    ScriptedDialogRunner idleDialogs;
    std::unique_ptr<Viewer> viewer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never destroyed: Qt cannot be torn down safely from the exit handlers.
    static Harness &h = *new Harness;
    ImageView &control = h.viewer->control();

    Automation::Hooks hooks;
    hooks.isIdle = [&control] { return control.isIdle(); };
    hooks.state = [&control] { return inside(control).automationState(); };
    hooks.containerState = [] { return h.viewer->containerState(); };
    hooks.quit = [] {};
    hooks.events = Viewer::hostEvents();
    Automation automation(control, &h.viewer->window(), std::move(hooks));
    inside(control).setPrompter(&automation.prompter());
    inside(control).setDialogRunner(&automation.dialogRunner());

    int replies = 0;
    QObject::connect(&automation, &Automation::output, [&replies](const QByteArray &out) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject() || out.contains('\n'))
            std::abort();
        const QJsonObject o = doc.object();
        if (!o.contains(QLatin1String("event")))
            ++replies;
    });

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    int lines = 0;
    for (const QByteArray &line : input.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        ++lines;
        const QByteArray command = h.confine(line);
        const bool wait
            = QJsonDocument::fromJson(command).object().value(QLatin1String("cmd")) == QLatin1String("wait");
        const int before = replies;
        automation.handleLine(command);
        // A wait answers later; every other line answers before handleLine returns.
        if (!wait && replies == before)
            std::abort();
    }
    QCoreApplication::processEvents();
    // Outside an event loop nothing runs deferred deletes (the toolbar's old buttons, for one):
    // without this every input would leave them behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Never more than one reply per line.
    if (replies > lines)
        std::abort();

    inside(control).setPrompter(&h.idlePrompter);
    inside(control).setDialogRunner(&h.idleDialogs);
    return 0;
}
