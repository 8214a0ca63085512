/*
 * Drives one control through a line protocol: handleLine takes a JSON command, finds its handler
 * in the commands table and answers with one JSON line through the output signal. Handlers fail by
 * throwing, and handleLine turns the exception into an error reply carrying the command's id. A
 * wait is answered later: cmdWait stores a waiter in mWaiters, and a matching event, a confirmed
 * idle state or the deadline takes it out and replies. Answers for message boxes, input for
 * dialogs and changes to event arguments are stored ahead, so a client sends those commands before
 * the one that needs them.
 */
#include "Automation.h"

#include "EventRelay.h"
#include "HostInterface.h"
#include "PlatformError.h"
#include "PngSnapshot.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLayout>
#include <QMetaObject>
#include <QPixmap>

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>

namespace scrivio
{

namespace
{

    // For a command that is itself wrong: a bad field, an unknown name, a value out of range. It
    // only builds the error, so the caller has to throw it.
    PlatformError badRequest(const QString &description)
    {
        return PlatformError(Automation::kBadRequest, description, Automation::source());
    }

    // For a well-formed command that the present state does not allow, such as clicking a disabled
    // button, and for a wait that timed out. The caller throws it or passes it to replyError.
    PlatformError notPossible(const QString &description)
    {
        return PlatformError(Automation::kNotPossible, description, Automation::source());
    }

    // A missing field reads as undefined and fails the same test as a number or an empty string.
    // Text made only of blanks passes.
    QString requiredString(const QJsonObject &c, const char *field)
    {
        const QJsonValue v = c.value(QLatin1String(field));
        if (!v.isString() || v.toString().isEmpty())
            throw badRequest(QStringLiteral("'%1' must be a non-empty string").arg(QLatin1String(field)));
        return v.toString();
    }

    // The fallback stands in for a missing field only. A field that is present with another type,
    // null included, is refused even when there is a fallback.
    double numberField(const QJsonObject &c, const char *field, std::optional<double> fallback = std::nullopt)
    {
        const QJsonValue v = c.value(QLatin1String(field));
        if (v.isUndefined() && fallback)
            return *fallback;
        if (!v.isDouble())
            throw badRequest(QStringLiteral("'%1' must be a number").arg(QLatin1String(field)));
        return v.toDouble();
    }

    // A number field that the command uses as a whole number: outside min..max it is refused
    // (converting a double beyond int's range is undefined), inside it is truncated.
    int intField(const QJsonObject &c, const char *field, int min, int max, std::optional<int> fallback = std::nullopt)
    {
        const double v = numberField(c, field, fallback ? std::optional<double>(*fallback) : std::nullopt);
        // The range is tested before truncation: with 0..7, the value 6.9 becomes 6, but 7.5 and
        // -0.5 are refused although truncating them would give 7 and 0. The negated form also
        // refuses a NaN, which compares false with everything.
        if (!(v >= min && v <= max))
            throw badRequest(
                QStringLiteral("'%1' must be between %2 and %3").arg(QLatin1String(field)).arg(min).arg(max));
        return static_cast<int>(v);
    }

    // Windows virtual-key codes as the control's key handlers count them, and the Qt key and text
    // a keyboard produces for each.
    struct KeyMapping {
        int vk;
        Qt::Key key;
        // Empty for keys that type nothing, such as the arrows.
        const char *text;
    };

    const KeyMapping kKeys[] = {
        {8, Qt::Key_Backspace, "\b"},
        {9, Qt::Key_Tab, "\t"},
        {13, Qt::Key_Return, "\r"},
        {27, Qt::Key_Escape, "\x1b"},
        {32, Qt::Key_Space, " "},
        {33, Qt::Key_PageUp, ""},
        {34, Qt::Key_PageDown, ""},
        {35, Qt::Key_End, ""},
        {36, Qt::Key_Home, ""},
        {37, Qt::Key_Left, ""},
        {38, Qt::Key_Up, ""},
        {39, Qt::Key_Right, ""},
        {40, Qt::Key_Down, ""},
        {45, Qt::Key_Insert, ""},
        {46, Qt::Key_Delete, ""},
    };

    // Translates a virtual-key code in three steps: digits and letters, function keys, then the
    // table. False means the code is in none of them, and then key and text are left unset, so the
    // caller must not use them.
    bool qtKeyFor(int vk, bool shifted, Qt::Key &key, QString &text)
    {
        // Qt's codes for 0-9 and A-Z equal the character codes, so the number can be cast
        // directly. Code 65 gives Key_A with the text "a", or "A" when shifted; code 49 gives the
        // text "1" either way.
        if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
            key = static_cast<Qt::Key>(vk);
            const QChar c = QChar(vk);
            text = shifted ? QString(c) : QString(c.toLower());
            return true;
        }
        // The codes 112 to 123 run in the same order as Qt's F1 to F12: 116 becomes Key_F1 + 4,
        // which is F5.
        if (vk >= 112 && vk <= 123) {
            key = static_cast<Qt::Key>(Qt::Key_F1 + (vk - 112));
            text.clear();
            return true;
        }
        for (const KeyMapping &m : kKeys) {
            if (m.vk == vk) {
                key = m.key;
                text = QString::fromLatin1(m.text);
                return true;
            }
        }
        return false;
    }

} // namespace

Automation::Automation(QWidget &control, QWidget *window, Hooks hooks, QObject *parent)
    : QObject(parent)
    , mControl(&control)
    , mWindow(window)
    , mHooks(std::move(hooks))
{
    // The relay gets mHooks.events, not the parameter's, because hooks has already been moved
    // from. The object that onEvent returns goes back to the relay, which is how the changes
    // stored by cmdOn reach the event.
    mRelay = new EventRelay(
        control,
        mHooks.events,
        [this](const QString &event, const QJsonArray &args) { return onEvent(event, args); },
        this);
    // Goes through emitEvent, not write, so that a wait for "MessageBox" ends as well. The field
    // "scripted" is passed on from the box as the prompter reports it.
    mPrompter.setObserver([this](const ScriptedPrompter::Box &box) {
        emitEvent({{QStringLiteral("event"), QStringLiteral("MessageBox")},
            {QStringLiteral("text"), box.text},
            {QStringLiteral("buttons"), Prompter::buttonsName(box.buttons)},
            {QStringLiteral("icon"), static_cast<int>(box.icon)},
            {QStringLiteral("title"), box.title},
            {QStringLiteral("answer"), Prompter::answerName(box.answer)},
            {QStringLiteral("scripted"), box.scripted}});
    });
    // One observer serves both reports on a dialog. With closed false it sends "Dialog" with the
    // texts and check marks shown; with closed true it sends "DialogClosed" with the button, the
    // result and the problems.
    mDialogs.setObserver([this](const ScriptedDialogRunner::Shown &shown, bool closed) {
        if (!closed) {
            QJsonObject texts;
            for (auto it = shown.texts.cbegin(); it != shown.texts.cend(); ++it)
                texts.insert(it.key(), it.value());
            QJsonObject checked;
            for (auto it = shown.checked.cbegin(); it != shown.checked.cend(); ++it)
                checked.insert(it.key(), it.value());
            emitEvent({{QStringLiteral("event"), QStringLiteral("Dialog")},
                {QStringLiteral("name"), shown.name},
                {QStringLiteral("texts"), texts},
                {QStringLiteral("checked"), checked},
                {QStringLiteral("scripted"), shown.scripted}});
            return;
        }
        emitEvent({{QStringLiteral("event"), QStringLiteral("DialogClosed")},
            {QStringLiteral("name"), shown.name},
            {QStringLiteral("button"), shown.button},
            {QStringLiteral("result"), shown.result},
            {QStringLiteral("problems"), QJsonArray::fromStringList(shown.problems)}});
    });
    // The timer runs only while there are waiters; cmdWait starts it. A deadline is therefore
    // noticed at a tick, normally up to 20 ms after it has passed.
    mPoll.setInterval(20);
    connect(&mPoll, &QTimer::timeout, this, &Automation::pollWaiters);
}

Automation::~Automation() = default;

// Built on the first call and shared from then on. The names match case-sensitively, and a new
// command needs an entry here as well as its handler.
const QHash<QString, Automation::Handler> &Automation::commands()
{
    static const QHash<QString, Handler> table {
        {QStringLiteral("set"), &Automation::cmdSet},
        {QStringLiteral("get"), &Automation::cmdGet},
        {QStringLiteral("call"), &Automation::cmdCall},
        {QStringLiteral("click"), &Automation::cmdClick},
        {QStringLiteral("key"), &Automation::cmdKey},
        {QStringLiteral("menu"), &Automation::cmdMenu},
        {QStringLiteral("wait"), &Automation::cmdWait},
        {QStringLiteral("snapshot"), &Automation::cmdSnapshot},
        {QStringLiteral("resize"), &Automation::cmdResize},
        {QStringLiteral("answer"), &Automation::cmdAnswer},
        {QStringLiteral("dialog"), &Automation::cmdDialog},
        {QStringLiteral("on"), &Automation::cmdOn},
        {QStringLiteral("state"), &Automation::cmdState},
        {QStringLiteral("quit"), &Automation::cmdQuit},
    };
    return table;
}

// Handles one line from start to reply. A blank line gets no answer; other lines get a reply at
// once, or later when the handler marks its Reply as deferred. No exception leaves this function,
// so a bad command does not end the session.
void Automation::handleLine(const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    // Stays null until the object has been read, so a line that is no valid JSON object is
    // answered with a null id.
    QJsonValue id = QJsonValue::Null;
    try {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw badRequest(
                QStringLiteral("Bad JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
        if (!doc.isObject())
            throw badRequest(QStringLiteral("A command is one JSON object"));
        const QJsonObject command = doc.object();
        // The id may be any JSON value. It is echoed unchanged and not checked for duplicates, so
        // telling replies apart is up to the client.
        id = command.value(QLatin1String("id"));
        if (id.isUndefined())
            id = QJsonValue::Null;
        const QJsonValue name = command.value(QLatin1String("cmd"));
        if (!name.isString())
            throw badRequest(QStringLiteral("'cmd' must be a string"));
        const auto handler = commands().constFind(name.toString());
        if (handler == commands().cend())
            throw badRequest(QStringLiteral("Unknown command '%1'").arg(name.toString()));
        // Checked here once for all commands, because the handlers dereference mControl without a
        // test of their own.
        if (!mControl)
            throw notPossible(QStringLiteral("The control has ended"));
        // A deferred reply means the handler has answered or will answer by itself; replying here
        // too would give the client two lines for one id.
        const Reply reply = (this->*handler.value())(command, id);
        if (!reply.deferred)
            replyOk(id, reply.value, reply.extra);
    } catch (const PlatformError &e) {
        // Keeps the number, source and description the control reported. The two handlers below
        // have no such number and report kNotPossible.
        replyError(id, e);
    } catch (const std::exception &e) {
        replyError(id, notPossible(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        replyError(id, notPossible(QStringLiteral("Unknown failure")));
    }
}

void Automation::write(const QJsonObject &object)
{
    // QJsonObject sorts its keys; a line reads better with what it is first: "event" or "id",
    // then "ok", then the rest in the sorted order.
    static const char *const leading[] = {"event", "id", "ok", "value", "error"};
    // The line is put together by hand because a QJsonObject cannot keep a chosen key order.
    QByteArray line = "{";
    auto append = [&line](const QString &key, const QJsonValue &value) {
        if (line.size() > 1)
            line += ',';
        // Each pair is serialised as an object of its own, which leaves the escaping to Qt, and
        // then loses its outer braces: {"ok":true} becomes "ok":true. Compact output escapes line
        // breaks inside strings, so the result stays on one line.
        const QByteArray pair = QJsonDocument(QJsonObject {{key, value}}).toJson(QJsonDocument::Compact);
        line += pair.mid(1, pair.size() - 2);
    };
    for (const char *key : leading) {
        const QString name = QString::fromLatin1(key);
        if (object.contains(name))
            append(name, object.value(name));
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find_if(
                std::begin(leading), std::end(leading), [&](const char *k) { return it.key() == QLatin1String(k); })
            == std::end(leading))
            append(it.key(), it.value());
    }
    line += '}';
    Q_EMIT output(line);
}

// Writes the event first and then ends the waits for it, so the client reads the event line before
// the reply to its wait. An event that nobody waits for is not remembered: a later wait needs a
// new one.
void Automation::emitEvent(const QJsonObject &event)
{
    write(event);
    // A wait for this event ends with its arguments (a control event) or the whole event line
    // (MessageBox, Dialog, DialogClosed).
    const QString name = event.value(QLatin1String("event")).toString();
    const QJsonValue value
        = event.contains(QLatin1String("args")) ? event.value(QLatin1String("args")) : QJsonValue(event);
    // The index moves on only when nothing was taken out, since takeAt shifts the rest down. With
    // waiters for A, B, A and the event A, both A entries are answered and B stays.
    for (qsizetype i = 0; i < mWaiters.size();) {
        if (mWaiters.at(i).event == name) {
            // The waiter leaves the list before its reply is sent, so code that runs from the
            // output signal does not find it there again.
            const QJsonValue id = mWaiters.takeAt(i).id;
            replyOk(id, value);
        } else {
            ++i;
        }
    }
    noteWaiters();
}

// To be called after each change to mWaiters. The signal is sent only when the list turns from
// empty to non-empty or back; a second wait beside a first one sends nothing.
void Automation::noteWaiters()
{
    const bool waiting = !mWaiters.isEmpty();
    if (waiting != mWaiting) {
        // Set before the signal, so a nested call from a connected slot compares with the new
        // state.
        mWaiting = waiting;
        Q_EMIT waitingChanged(waiting);
    }
}

void Automation::replyOk(const QJsonValue &id, const QJsonValue &value, const QJsonObject &extra)
{
    QJsonObject reply {{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("value"), value}};
    // Extra fields go in last, so one named "id", "ok" or "value" would replace the standard
    // field.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        reply.insert(it.key(), it.value());
    write(reply);
}

void Automation::replyError(const QJsonValue &id, const PlatformError &error)
{
    const QJsonObject e {{QStringLiteral("number"), error.number()},
        {QStringLiteral("source"), error.source()},
        {QStringLiteral("description"), error.description()}};
    write({{QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), e}});
}

// Called by the relay when the control raises an event. The stored changes are not used up: they
// apply to each later event of that name until cmdOn replaces or removes them.
QJsonObject Automation::onEvent(const QString &event, const QJsonArray &args)
{
    // A copy, so an "on" command handled while the line is being sent affects the next event and
    // not this one.
    const QJsonObject changes = mOn.value(event);
    QJsonObject line {{QStringLiteral("event"), event}, {QStringLiteral("args"), args}};
    if (!changes.isEmpty())
        line.insert(QStringLiteral("set"), changes);
    emitEvent(line);
    return changes;
}

// Without an isIdle hook the control counts as idle at all times, and an idle wait then ends after
// one pass through the event queue.
bool Automation::isIdle() const
{
    return !mHooks.isIdle || mHooks.isIdle();
}

// The order matters: the control comes before its window, so a name that exists in both is found
// in the control. Either may be gone, and the window may be the control itself, which is then
// listed once.
QList<QWidget *> Automation::searchRoots() const
{
    QList<QWidget *> roots;
    if (mControl)
        roots.append(mControl);
    if (mWindow && mWindow != mControl)
        roots.append(mWindow);
    return roots;
}

Automation::Reply Automation::cmdSet(const QJsonObject &c, const QJsonValue &)
{
    const QString name = requiredString(c, "name");
    // Tests for presence, not content, so an explicit null is a legal value and is handed to the
    // control.
    if (!c.contains(QLatin1String("value")))
        throw badRequest(QStringLiteral("'value' is missing"));
    HostInterface::put(*mControl, name, c.value(QLatin1String("value")));
    return {};
}

Automation::Reply Automation::cmdGet(const QJsonObject &c, const QJsonValue &)
{
    return {HostInterface::get(*mControl, requiredString(c, "name")), {}};
}

Automation::Reply Automation::cmdCall(const QJsonObject &c, const QJsonValue &)
{
    const QJsonValue args = c.value(QLatin1String("args"));
    if (!args.isUndefined() && !args.isArray())
        throw badRequest(QStringLiteral("'args' must be an array"));
    // Missing args become an empty array here, the same as a call without arguments.
    const auto result = HostInterface::call(*mControl, requiredString(c, "name"), args.toArray());
    Reply reply {result.value, {}};
    // The reply has an "out" field only when the call produced one, so a client can tell an absent
    // result from a null one.
    if (result.hasOut)
        reply.extra.insert(QStringLiteral("out"), result.out);
    return reply;
}

// Looks by object name for a button and then for an action, first below the control and then below
// the window. The first match decides: if it is disabled the command fails and the search does not
// go on to another of the same name.
Automation::Reply Automation::cmdClick(const QJsonObject &c, const QJsonValue &)
{
    const QString key = requiredString(c, "key");
    for (QWidget *root : searchRoots()) {
        if (auto *button = root->findChild<QAbstractButton *>(key)) {
            if (!button->isEnabled())
                throw notPossible(QStringLiteral("The button %1 is disabled").arg(key));
            // Directly connected slots run inside click(), so events they raise are written before
            // the reply to this command.
            button->click();
            return {};
        }
        if (auto *action = root->findChild<QAction *>(key)) {
            if (!action->isEnabled())
                throw notPossible(QStringLiteral("The button %1 is disabled").arg(key));
            action->trigger();
            return {};
        }
    }
    throw badRequest(QStringLiteral("There is no button %1").arg(key));
}

Automation::Reply Automation::cmdKey(const QJsonObject &c, const QJsonValue &)
{
    const int code = intField(c, "code", 0, 0xFFFF);
    // A bit mask: 1 Shift, 2 Control, 4 Alt. The value 5 means Shift and Alt; without the field no
    // modifier is held.
    const int shift = intField(c, "shift", 0, 7, 0);
    Qt::Key key;
    QString text;
    if (!qtKeyFor(code, shift & 1, key, text))
        throw badRequest(QStringLiteral("Key code %1 is not supported").arg(code));
    Qt::KeyboardModifiers modifiers;
    if (shift & 1)
        modifiers |= Qt::ShiftModifier;
    if (shift & 2)
        modifiers |= Qt::ControlModifier;
    if (shift & 4)
        modifiers |= Qt::AltModifier;
    // A key pressed with Control or Alt is a command and not typing, so it must not carry a
    // character that an input field would insert.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        text.clear();
    // Keys go where a keyboard would send them: the focused child of the control, else the page view.
    QWidget *target = QApplication::focusWidget();
    if (!target || (target != mControl && !mControl->isAncestorOf(target))) {
        target = mControl->findChild<QWidget *>(QStringLiteral("lvrImage"));
        if (!target)
            target = mControl;
    }
    // The key press is handled inside sendEvent and may delete the target, for instance by closing
    // something. The guard then turns null and no release is sent to a dead widget.
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(guard, &release);
    }
    return {};
}

Automation::Reply Automation::cmdMenu(const QJsonObject &c, const QJsonValue &)
{
    const QString name = requiredString(c, "name");
    QList<QWidget *> roots = searchRoots();
    // The other top-level widgets are searched last, so an action of the control or its window
    // wins over one of the same name elsewhere. The test keeps a root from being searched twice.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!roots.contains(top))
            roots.append(top);
    }
    for (QWidget *root : roots) {
        if (auto *action = root->findChild<QAction *>(name)) {
            if (!action->isEnabled())
                throw notPossible(QStringLiteral("The menu item %1 is disabled").arg(name));
            action->trigger();
            return {};
        }
    }
    throw badRequest(QStringLiteral("There is no menu item %1").arg(name));
}

// Registers a waiter and returns a deferred reply. All checks come before the append, so a refused
// wait gets only its error reply and leaves no entry that would be answered a second time.
Automation::Reply Automation::cmdWait(const QJsonObject &c, const QJsonValue &id)
{
    const QJsonValue forValue = c.value(QLatin1String("for"));
    // A missing field means "idle". A value that is not a string converts to an empty one and is
    // refused below.
    const QString what = forValue.isUndefined() ? QStringLiteral("idle") : forValue.toString();
    if (what.isEmpty())
        throw badRequest(QStringLiteral("'for' must be \"idle\" or an event name"));
    const int timeout = intField(c, "timeout_ms", 0, std::numeric_limits<int>::max(), kDefaultWaitMs);
    // An empty event name marks a wait for idle; the poll and finishIdleWaiters tell the two kinds
    // apart by it.
    Waiter waiter {id, what == QLatin1String("idle") ? QString() : what, QDeadlineTimer(qint64(timeout)), timeout};
    static const QStringList ownEvents {
        QStringLiteral("MessageBox"), QStringLiteral("Dialog"), QStringLiteral("DialogClosed")};
    if (!waiter.event.isEmpty() && !mRelay->events().contains(waiter.event) && !ownEvents.contains(waiter.event))
        throw badRequest(QStringLiteral("There is no event %1").arg(waiter.event));
    mWaiters.append(waiter);
    if (!mPoll.isActive())
        mPoll.start();
    noteWaiters();
    // An idle wait is looked at right away instead of at the next tick. Its reply still comes
    // through the queued check, not from inside this call.
    if (waiter.event.isEmpty())
        pollWaiters();
    return {QJsonValue(), {}, true};
}

// Ends the waits whose time is up, then checks for idle on behalf of the rest. Deadlines come
// first, so an idle wait that has expired gets the timeout error even if the control is idle by
// now.
void Automation::pollWaiters()
{
    bool idleWaiting = false;
    for (qsizetype i = 0; i < mWaiters.size();) {
        const Waiter &w = mWaiters.at(i);
        if (w.deadline.hasExpired()) {
            // The reference w ends with takeAt, so the message is built from this copy.
            const Waiter expired = mWaiters.takeAt(i);
            replyError(expired.id,
                notPossible(QStringLiteral("Timed out after %1 ms waiting for %2")
                                .arg(expired.timeoutMs)
                                .arg(expired.event.isEmpty() ? QStringLiteral("idle") : expired.event)));
            continue;
        }
        idleWaiting = idleWaiting || w.event.isEmpty();
        ++i;
    }
    if (mWaiters.isEmpty())
        mPoll.stop();
    noteWaiters();
    // Idle is confirmed by a queued call: it runs once the events posted before it are handled.
    if (idleWaiting && isIdle() && !mIdleCheckPosted) {
        // Keeps a single check in the queue, however many polls run before it is handled.
        mIdleCheckPosted = true;
        QMetaObject::invokeMethod(this, &Automation::finishIdleWaiters, Qt::QueuedConnection);
    }
}

// A shortcut for whoever knows that work has just finished. Without this call the next timer tick
// would find the same state a little later.
void Automation::idleMayHaveChanged()
{
    if (!mWaiters.isEmpty())
        pollWaiters();
}

void Automation::finishIdleWaiters()
{
    // Cleared before the idle test: if the control has become busy again, the waiters stay and the
    // next poll can post a new check.
    mIdleCheckPosted = false;
    if (!isIdle())
        return;
    // Ends all idle waits together, including those added after the check was posted. Waits for an
    // event stay in the list.
    for (qsizetype i = 0; i < mWaiters.size();) {
        if (mWaiters.at(i).event.isEmpty()) {
            const QJsonValue id = mWaiters.takeAt(i).id;
            replyOk(id, true);
        } else {
            ++i;
        }
    }
    if (mWaiters.isEmpty())
        mPoll.stop();
    noteWaiters();
}

Automation::Reply Automation::cmdSnapshot(const QJsonObject &c, const QJsonValue &)
{
    const QString path = requiredString(c, "path");
    const QJsonValue whatValue = c.value(QLatin1String("what"));
    const QString what = whatValue.isUndefined() ? QStringLiteral("control") : whatValue.toString();
    QWidget *widget = nullptr;
    if (what == QLatin1String("control")) {
        widget = mControl;
    } else if (what == QLatin1String("view")) {
        widget = mControl->findChild<QWidget *>(QStringLiteral("lvrImage"));
        if (!widget)
            throw notPossible(QStringLiteral("The control has no page view"));
    } else if (what == QLatin1String("thumbnails")) {
        // The thumbnail window is a top-level widget and not a child of the control, so it is
        // looked up by object name among all windows. A hidden one counts as not open.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("fThumbNails") && top->isVisible())
                widget = top;
        }
        if (!widget)
            throw notPossible(QStringLiteral("The thumbnail window is not open"));
    } else {
        throw badRequest(QStringLiteral("'what' must be control, view or thumbnails"));
    }
    const QPixmap picture = widget->grab();
    if (!PngSnapshot::write(picture.toImage(), path))
        throw notPossible(QStringLiteral("Cannot write %1").arg(path));
    // The size is that of the picture in device pixels: on a screen with a scale factor of 2, a
    // view 400 wide is reported as 800.
    return {QJsonObject {{QStringLiteral("path"), path},
                {QStringLiteral("width"), picture.width()},
                {QStringLiteral("height"), picture.height()}},
        {}};
}

Automation::Reply Automation::cmdResize(const QJsonObject &c, const QJsonValue &)
{
    const double width = numberField(c, "width");
    const double height = numberField(c, "height");
    if (width < 1 || height < 1 || width > 20000 || height > 20000)
        throw badRequest(QStringLiteral("'width' and 'height' must be between 1 and 20000"));
    QWidget *outer = mWindow ? mWindow.data() : mControl.data();
    // The window grows by what it holds beside the control.
    const QSize extra = outer == mControl ? QSize() : outer->size() - mControl->size();
    outer->resize(int(width) + extra.width(), int(height) + extra.height());
    // Lays the contents out now instead of on a later event, so that the control has its new size
    // when it is read below.
    if (outer->layout())
        outer->layout()->activate();
    // Reports the size the control really got, which can differ from the request, for example
    // because of a minimum size.
    return {
        QJsonObject {{QStringLiteral("width"), mControl->width()}, {QStringLiteral("height"), mControl->height()}}, {}};
}

Automation::Reply Automation::cmdAnswer(const QJsonObject &c, const QJsonValue &)
{
    QJsonValue buttons = c.value(QLatin1String("buttons"));
    // A single answer is treated as a list of one, so "Yes" and ["Yes"] mean the same.
    if (!buttons.isArray())
        buttons = QJsonArray {buttons};
    QList<int> answers;
    for (const QJsonValue &b : buttons.toArray()) {
        int answer = 0;
        if (b.isDouble()) {
            // A number with a fraction gives 0 here and is refused by the range test below, as is
            // an unknown name, which leaves answer at 0.
            answer = b.toInt();
        } else if (b.isString()) {
            for (int a = Prompter::OK; a <= Prompter::No; ++a) {
                if (Prompter::answerName(a).compare(b.toString(), Qt::CaseInsensitive) == 0)
                    answer = a;
            }
        }
        if (answer < Prompter::OK || answer > Prompter::No)
            throw badRequest(QStringLiteral("'buttons' holds OK, Cancel, Abort, Retry, Ignore, Yes, No or 1 to 7"));
        answers.append(answer);
    }
    // Queued only after the whole list has passed, so ["Yes", "Maybe"] is refused without leaving
    // the "Yes" behind.
    for (int a : answers)
        mPrompter.queue(a);
    // The number of answers still waiting to be used. An empty list queues nothing and so just
    // asks for that count.
    return {int(mPrompter.unused()), {}};
}

Automation::Reply Automation::cmdDialog(const QJsonObject &c, const QJsonValue &)
{
    const QString name = requiredString(c, "name");
    const QJsonValue values = c.value(QLatin1String("values"));
    if (!values.isUndefined() && !values.isObject())
        throw badRequest(QStringLiteral("'values' must be an object"));
    const QJsonValue button = c.value(QLatin1String("button"));
    if (!button.isUndefined() && !button.isString())
        throw badRequest(QStringLiteral("'button' must be a string"));
    // Missing values become an empty map and a missing button an empty string; both are passed on
    // in that form.
    mDialogs.queue(name, values.toObject().toVariantMap(), button.toString());
    return {int(mDialogs.unused()), {}};
}

// Stores which by-reference arguments of an event are to be changed whenever it is raised. A new
// set replaces the earlier one as a whole and is not merged with it; a missing or empty set
// removes it.
Automation::Reply Automation::cmdOn(const QJsonObject &c, const QJsonValue &)
{
    const QString event = requiredString(c, "event");
    if (!mRelay->events().contains(event))
        throw badRequest(QStringLiteral("There is no event %1").arg(event));
    const QJsonValue set = c.value(QLatin1String("set"));
    if (!set.isUndefined() && !set.isObject())
        throw badRequest(QStringLiteral("'set' must be an object"));
    const QStringList references = mRelay->referenceParameters(event);
    const QJsonObject changes = set.toObject();
    // All names are checked before mOn is touched, so a command refused for one bad name leaves
    // the earlier changes in force.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!references.contains(it.key()))
            throw badRequest(QStringLiteral("%1 has no by-reference argument %2 (it has: %3)")
                                 .arg(event, it.key(), references.join(QStringLiteral(", "))));
        mRelay->checkValue(event, it.key(), it.value());
    }
    if (changes.isEmpty())
        mOn.remove(event);
    else
        mOn.insert(event, changes);
    return {};
}

Automation::Reply Automation::cmdState(const QJsonObject &, const QJsonValue &)
{
    if (!mHooks.state)
        throw notPossible(QStringLiteral("The control reports no state"));
    QJsonObject state = mHooks.state();
    if (mHooks.containerState)
        state.insert(QStringLiteral("container"), mHooks.containerState());
    // The container's part sits under a key of its own and is absent when there is no
    // containerState hook.
    return {state, {}};
}

// The order is the hook, the reply, then the signal. The reply goes out before quitRequested
// because a receiver may end the program at once. If the hook throws, the client gets an error and
// the signal is not sent.
Automation::Reply Automation::cmdQuit(const QJsonObject &, const QJsonValue &id)
{
    if (mHooks.quit)
        mHooks.quit();
    replyOk(id, QJsonValue::Null);
    Q_EMIT quitRequested(0);
    return {QJsonValue(), {}, true};
}

} // namespace scrivio
