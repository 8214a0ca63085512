/*
 * Catches signals chosen at run time, without a compiled slot for each, by giving out slot numbers
 * that qt_metacall() decodes. The position in mSignals is the link: the constructor numbers a
 * signal by its place there, and qt_metacall() uses that place to find the signature relay() needs
 * to read the raw argument pointers. relay() runs inside the emit, so values the handler returns
 * reach the emitter's own arguments before the emitting code goes on.
 */
#include "EventRelay.h"

#include "HostInterface.h"
#include "PlatformError.h"

#include <QMetaObject>

namespace scrivio
{

EventRelay::EventRelay(QObject &source, const QStringList &names, Handler handler, QObject *parent)
    : QObject(parent)
    , mHandler(std::move(handler))
{
    const QMetaObject &meta = *source.metaObject();
    // Starting at methodOffset() leaves out inherited signals such as destroyed(); with explicit
    // names the scan starts at 0, so a base class signal can be asked for too.
    const int first = names.isEmpty() ? meta.methodOffset() : 0;
    for (int i = first; i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.methodType() != QMetaMethod::Signal)
            continue;
        if (!names.isEmpty() && !names.contains(QString::fromLatin1(m.name())))
            continue;
        // Slot numbers past QObject's own methods are ours; qt_metacall below maps them back.
        const int slot = QObject::staticMetaObject.methodCount() + int(mSignals.size());
        // Connecting by index skips Qt's signature check. The connection must be direct: a queued
        // one would deliver copies, and values written back would be lost.
        QMetaObject::connect(&source, i, this, slot, Qt::DirectConnection);
        mSignals.push_back(m);
    }
}

QStringList EventRelay::events() const
{
    QStringList list;
    for (const QMetaMethod &m : mSignals)
        list.append(QString::fromLatin1(m.name()));
    return list;
}

const QMetaMethod *EventRelay::find(const QString &event) const
{
    // With overloads the first one connected wins. The pointer stays valid because mSignals is
    // filled in the constructor alone.
    for (const QMetaMethod &m : mSignals) {
        if (QString::fromLatin1(m.name()) == event)
            return &m;
    }
    return nullptr;
}

QStringList EventRelay::parameterNames(const QString &event) const
{
    QStringList list;
    if (const QMetaMethod *m = find(event)) {
        for (const QByteArray &name : m->parameterNames())
            list.append(QString::fromLatin1(name));
    }
    return list;
}

QStringList EventRelay::referenceParameters(const QString &event) const
{
    QStringList list;
    if (const QMetaMethod *m = find(event)) {
        const QList<QByteArray> names = m->parameterNames();
        for (int i = 0; i < m->parameterCount(); ++i) {
            if (HostInterface::isReference(*m, i))
                list.append(QString::fromLatin1(names.value(i)));
        }
    }
    return list;
}

void EventRelay::checkValue(const QString &event, const QString &parameter, const QJsonValue &value) const
{
    // An unknown event or parameter passes without an error, and the converted value is discarded.
    if (const QMetaMethod *m = find(event)) {
        const int index = int(m->parameterNames().indexOf(parameter.toLatin1()));
        if (index >= 0)
            HostInterface::fromJson(value, HostInterface::parameterType(*m, index));
    }
}

int EventRelay::qt_metacall(QMetaObject::Call call, int id, void **argv)
{
    // The base class takes its own method count off id: with two signals relayed, the second
    // arrives here as 1 and selects mSignals[1].
    id = QObject::qt_metacall(call, id, argv);
    if (id < 0)
        return id;
    if (call == QMetaObject::InvokeMetaMethod) {
        if (id < int(mSignals.size()))
            relay(mSignals[id], argv);
        id -= int(mSignals.size());
    }
    return id;
}

void EventRelay::relay(const QMetaMethod &signal, void **argv)
{
    QJsonArray args;
    // argv[0] is the place of a return value, so parameter i is at argv[i + 1].
    for (int i = 0; i < signal.parameterCount(); ++i) {
        const QMetaType type = HostInterface::parameterType(signal, i);
        if (type == QMetaType::fromType<QVariant>())
            args.append(HostInterface::toJson(*static_cast<const QVariant *>(argv[i + 1])));
        else
            args.append(type.isValid() ? HostInterface::toJson(QVariant(type, argv[i + 1])) : QJsonValue());
    }
    const QJsonObject changes = mHandler ? mHandler(QString::fromLatin1(signal.name()), args) : QJsonObject();
    if (changes.isEmpty())
        return;
    const QList<QByteArray> names = signal.parameterNames();
    for (int i = 0; i < signal.parameterCount(); ++i) {
        const QString name = QString::fromLatin1(names.value(i));
        if (!changes.contains(name) || !HostInterface::isReference(signal, i))
            continue;
        const QMetaType type = HostInterface::parameterType(signal, i);
        try {
            const QVariant value = HostInterface::fromJson(changes.value(name), type);
            if (type == QMetaType::fromType<QVariant>()) {
                *static_cast<QVariant *>(argv[i + 1]) = value;
            } else {
                // The new value is converted before the old one is destroyed, so a failed
                // conversion cannot leave the argument without an object.
                type.destruct(argv[i + 1]);
                type.construct(argv[i + 1], value.constData());
            }
        } catch (const PlatformError &) {
            // A value of the wrong type leaves the argument as the control raised it; the
            // automation checked the values when they were registered.
        }
    }
}

} // namespace scrivio
