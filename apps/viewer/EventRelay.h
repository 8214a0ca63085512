#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

namespace scrivio
{

// Receives every host event of a control as a direct handler would: each signal is connected
// directly, its arguments are turned into JSON, and by-reference arguments can be given new values
// that the control reads back after the signal returns.
class EventRelay : public QObject
{
public:
    // Called for each event raised, with the arguments as the control raised them. The handler
    // may return values for by-reference arguments (by parameter name), which are written back.
    using Handler = std::function<QJsonObject(const QString &event, const QJsonArray &args)>;

    // Relays the signals declared by the source's own class (not those of its Qt base classes),
    // or, when names is not empty, the signals with those names.
    EventRelay(QObject &source, const QStringList &names, Handler handler, QObject *parent = nullptr);

    QStringList events() const;
    // The parameter names of an event; empty when there is no such event.
    QStringList parameterNames(const QString &event) const;
    // The names of the event's by-reference parameters.
    QStringList referenceParameters(const QString &event) const;
    // Throws the PlatformError of the conversion (13, 6) when the value does not fit the type of
    // the event's parameter.
    void checkValue(const QString &event, const QString &parameter, const QJsonValue &value) const;

    int qt_metacall(QMetaObject::Call call, int id, void **argv) override;

private:
    void relay(const QMetaMethod &signal, void **argv);
    const QMetaMethod *find(const QString &event) const;

    std::vector<QMetaMethod> mSignals;
    Handler mHandler;
};

} // namespace scrivio
