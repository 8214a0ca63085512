#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaMethod>
#include <QMetaType>
#include <QVariant>

class QObject;

namespace scrivio
{

// What a host does with the control through its meta-object: put and get properties, call
// methods with out-arguments, and convert values between JSON (or command-line text) and the
// property and argument types. The members are those the control's own class declares (not those
// of QWidget). Names match exactly or, failing that, regardless of letter case, as a dispatch
// interface matches them. Every failure is a PlatformError with the number the
// platform would raise: 438 unknown member, 383 read-only property, 450 wrong number of arguments,
// 13 type mismatch, 6 overflow; and whatever the control's own accessor or method throws.
//
// Properties and methods are reached through the object's qt_metacall, so an exception thrown by
// an accessor or method travels through our own generated code only.
class HostInterface
{
public:
    struct CallResult {
        QJsonValue value;
        // The by-reference arguments after the call, by parameter name.
        QJsonObject out;
        bool hasOut = false;
    };

    static void put(QObject &object, const QString &name, const QJsonValue &value);
    static QJsonValue get(QObject &object, const QString &name);
    static CallResult call(QObject &object, const QString &name, const QJsonArray &args);

    // A JSON value (or a text, for command-line puts) as a value of the given type.
    static QVariant fromJson(const QJsonValue &value, QMetaType type);
    static QJsonValue toJson(const QVariant &value);

    // The type of a method parameter, also for by-reference parameters ("qint16&"), which moc
    // records by name only. Invalid when the type is unknown.
    static QMetaType parameterType(const QMetaMethod &method, int index);
    static bool isReference(const QMetaMethod &method, int index);
};

} // namespace scrivio
