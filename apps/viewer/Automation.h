#pragma once

#include "AutomationPrompter.h"
#include "DialogRunner.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace scrivio
{

class EventRelay;
class PlatformError;

// The JSON-lines automation of the container: one command object per line in, one reply or event
// object per line out. Commands act on the control as a host (set, get, call) or as the person at
// the screen (click, key, menu, answer, dialog) would; events of the control, message boxes and
// dialogs are reported as they happen. The class knows the control only through its meta-object
// and the hooks below, so it drives any widget; lines come from handleLine() and leave through
// output(), which makes it testable in-process as well as through the program.
class Automation : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        // No download pending, no timer of the control running. Unset: always idle.
        std::function<bool()> isIdle;
        // The control state for "state"; unset: the command answers with an error.
        std::function<QJsonObject()> state;
        // The container's own settings, reported by "state" under "container".
        std::function<QJsonObject()> containerState;
        // The end of the control (and the bag written), run by "quit" before the reply.
        std::function<void()> quit;
        // The host events to relay; empty: every signal the control's class declares.
        QStringList events;
    };

    // Source of the errors the automation raises itself.
    static QString source() { return QStringLiteral("scrivio-viewer"); }
    // 5 for a malformed request (bad JSON, unknown command, a missing or bad field, an unknown
    // name); 1 for a request that cannot be served now (disabled button, no such window yet,
    // a wait that timed out).
    static constexpr qint32 kBadRequest = 5;
    static constexpr qint32 kNotPossible = 1;
    static constexpr int kDefaultWaitMs = 30000;

    Automation(QWidget &control, QWidget *window, Hooks hooks, QObject *parent = nullptr);
    ~Automation() override;

    // Hand these to the control: boxes and dialogs are answered from the queued commands.
    Prompter &prompter() { return mPrompter; }
    DialogRunner &dialogRunner() { return mDialogs; }

    // One command line. Blank lines are ignored.
    void handleLine(const QByteArray &line);
    // Writes one event object and ends the waits for it. Waits can name the control's events and
    // the automation's own: MessageBox, Dialog, DialogClosed.
    void emitEvent(const QJsonObject &event);
    // The control's idle may have changed (its busyChanged signal): a wait for idle is looked at
    // now rather than at the next tick of its poll.
    void idleMayHaveChanged();

Q_SIGNALS:
    // One reply or event: a compact JSON object, without line end.
    void output(const QByteArray &line);
    // "quit" ran: the program should leave its event loop with this code.
    void quitRequested(int exitCode);
    // A wait started (true) or the last one ended (false). A script's lines after a wait are
    // read once it has ended, so "wait" then "get" reads the state the wait waited for.
    void waitingChanged(bool waiting);

private:
    struct Reply {
        QJsonValue value;
        QJsonObject extra;
        bool deferred = false;
    };
    using Handler = Reply (Automation::*)(const QJsonObject &command, const QJsonValue &id);
    struct Waiter {
        QJsonValue id;
        QString event; // empty: idle
        QDeadlineTimer deadline;
        int timeoutMs;
    };

    static const QHash<QString, Handler> &commands();

    Reply cmdSet(const QJsonObject &c, const QJsonValue &id);
    Reply cmdGet(const QJsonObject &c, const QJsonValue &id);
    Reply cmdCall(const QJsonObject &c, const QJsonValue &id);
    Reply cmdClick(const QJsonObject &c, const QJsonValue &id);
    Reply cmdKey(const QJsonObject &c, const QJsonValue &id);
    Reply cmdMenu(const QJsonObject &c, const QJsonValue &id);
    Reply cmdWait(const QJsonObject &c, const QJsonValue &id);
    Reply cmdSnapshot(const QJsonObject &c, const QJsonValue &id);
    Reply cmdResize(const QJsonObject &c, const QJsonValue &id);
    Reply cmdAnswer(const QJsonObject &c, const QJsonValue &id);
    Reply cmdDialog(const QJsonObject &c, const QJsonValue &id);
    Reply cmdOn(const QJsonObject &c, const QJsonValue &id);
    Reply cmdState(const QJsonObject &c, const QJsonValue &id);
    Reply cmdQuit(const QJsonObject &c, const QJsonValue &id);

    void write(const QJsonObject &object);
    void replyOk(const QJsonValue &id, const QJsonValue &value, const QJsonObject &extra = {});
    void replyError(const QJsonValue &id, const PlatformError &error);
    QJsonObject onEvent(const QString &event, const QJsonArray &args);
    void pollWaiters();
    void finishIdleWaiters();
    bool isIdle() const;
    QList<QWidget *> searchRoots() const;

    QPointer<QWidget> mControl;
    QPointer<QWidget> mWindow;
    Hooks mHooks;
    AutomationPrompter mPrompter;
    ScriptedDialogRunner mDialogs;
    EventRelay *mRelay;
    QHash<QString, QJsonObject> mOn;
    QList<Waiter> mWaiters;
    bool mWaiting = false;
    void noteWaiters();
    QTimer mPoll;
    bool mIdleCheckPosted = false;
};

} // namespace scrivio
