/*
 * Carries JSON requests into an object through its meta-object and brings the results back as
 * JSON. put(), get() and call() share one path: find the member by name, lay typed values out in
 * ArgumentSlots, run qt_metacall() on raw pointers to them, and, where something comes back,
 * convert it with toJson(). Unknown names, wrong counts and values that do not convert are refused
 * before qt_metacall() runs, so such a request does not touch the object. Around puts and calls a
 * RefusalListener turns an errorOccurred signal into an exception once the accessor or method has
 * returned.
 */
#include "HostInterface.h"

#include "Conversions.h"
#include "PlatformError.h"

#include <QColor>
#include <QFont>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <vector>

namespace scrivio
{

namespace
{

    constexpr qint32 kUnknownMember = 438;
    constexpr qint32 kReadOnly = 383;
    constexpr qint32 kWriteOnly = 394;
    constexpr qint32 kWrongArgumentCount = 450;

    PlatformError unknownMember(const QString &name)
    {
        return PlatformError(
            kUnknownMember, QStringLiteral("Object doesn't support this property or method: %1").arg(name));
    }

    PlatformError typeMismatch()
    {
        return PlatformError::standard(err::kTypeMismatch);
    }

    // Only the members the control's own class declares form its host interface; those of its Qt
    // base classes (geometry, close(), deleteLater()) are not the host's to reach.
    int findProperty(const QMetaObject &meta, const QString &name)
    {
        // The exact pass runs over all properties before the second pass starts, so with both
        // "Text" and "text" declared, each spelling finds its own property whatever the order. The
        // index returned is absolute, as meta.property() and qt_metacall() expect.
        for (auto sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
                if (QString::fromLatin1(meta.property(i).name()).compare(name, sensitivity) == 0)
                    return i;
            }
        }
        return -1;
    }

    // A number as the host passes it: JSON numbers as they are, Booleans as the platform's -1 and 0,
    // texts converted as a whole (13 when they are no number).
    double numberOf(const QJsonValue &value)
    {
        switch (value.type()) {
        case QJsonValue::Double:
            return value.toDouble();
        case QJsonValue::Bool:
            return value.toBool() ? -1 : 0;
        case QJsonValue::String:
            return conv::toDouble(value.toString());
        case QJsonValue::Null:
            return 0;
        default:
            throw typeMismatch();
        }
    }

    qint64 wholeNumberIn(double number, double low, double high)
    {
        // This test must come first: NaN compares false against both bounds and would otherwise
        // reach the cast, whose result is undefined.
        if (!std::isfinite(number))
            throw PlatformError::standard(err::kOverflow);
        // Rounding comes before the range check, so with a limit of 65535 the value 65535.4 is
        // accepted as 65535, while 65535.5 becomes 65536 and overflows.
        const double rounded = conv::roundHalfEven(number);
        if (rounded < low || rounded > high)
            throw PlatformError::standard(err::kOverflow);
        return static_cast<qint64>(rounded);
    }

    bool boolOf(const QJsonValue &value)
    {
        if (value.isBool())
            return value.toBool();
        // Texts other than these two words are read as numbers below, so "0" is false and "-1" is
        // true. JSON null also counts as false.
        if (value.isString()) {
            const QString text = value.toString().trimmed();
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return true;
            if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return false;
        }
        return numberOf(value) != 0;
    }

    QString textOf(const QJsonValue &value)
    {
        switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 gives
            // "0.3". Large numbers switch to exponent form, so 123456789012345678 gives
            // "1.23456789012346e+17".
            return QString::number(value.toDouble(), 'g', 15);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case QJsonValue::Null:
            return {};
        default:
            throw typeMismatch();
        }
    }

    // A text is tried as an enumerator key first, regardless of letter case, and then as a number,
    // so "2" works as well as a key. A number needs no matching key; it must fit 32 bits and
    // convert to the enum type.
    QVariant enumOf(const QJsonValue &value, QMetaType type)
    {
        qint64 number = 0;
        bool found = false;
        if (value.isString() && type.metaObject()) {
            QString enumName = QString::fromLatin1(type.name());
            // The meta-object lists enumerators without their scope, so "Ns::Class::Mode" is cut
            // to "Mode". A name without a colon stays whole, because lastIndexOf() gives -1 and
            // the cut starts at 0.
            enumName = enumName.mid(enumName.lastIndexOf(QLatin1Char(':')) + 1);
            const QMetaObject *owner = type.metaObject();
            const QMetaEnum metaEnum = owner->enumerator(owner->indexOfEnumerator(enumName.toLatin1().constData()));
            const QString key = value.toString().trimmed();
            for (int i = 0; metaEnum.isValid() && i < metaEnum.keyCount(); ++i) {
                if (QString::fromLatin1(metaEnum.key(i)).compare(key, Qt::CaseInsensitive) == 0) {
                    number = metaEnum.value(i);
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            number = wholeNumberIn(numberOf(value), -2147483648.0, 2147483647.0);
        QVariant result(static_cast<int>(number));
        if (!result.convert(type))
            throw typeMismatch();
        return result;
    }

    QString typeNameOf(const QMetaMethod &method, int index)
    {
        // The ampersand goes before the const prefix: "qint16&" gives "qint16" and "const Item&"
        // gives "Item". An index out of range gives an empty name.
        QByteArray name = method.parameterTypes().value(index);
        if (name.endsWith('&'))
            name.chop(1);
        if (name.startsWith("const "))
            name.remove(0, 6);
        return QString::fromLatin1(name);
    }

    // Storage for one argument (or property value) in the form qt_metacall expects: a pointer to the
    // value itself, where a QVariant-typed slot points at the QVariant.
    class ArgumentSlots
    {
    public:
        explicit ArgumentSlots(qsizetype count) { mValues.reserve(count); }
        void add(QVariant value, QMetaType type)
        {
            mValues.push_back(std::move(value));
            mIsVariant.push_back(type == QMetaType::fromType<QVariant>());
        }
        // Take pointers after the last add(): small values live inside the QVariant itself, so a
        // vector that grew would move them and leave earlier pointers dangling. The reserve() in
        // the constructor also avoids this as long as count is not exceeded.
        void *pointer(qsizetype i) { return mIsVariant[i] ? static_cast<void *>(&mValues[i]) : mValues[i].data(); }
        const QVariant &value(qsizetype i) const { return mValues[i]; }

    private:
        std::vector<QVariant> mValues;
        std::vector<bool> mIsVariant;
    };

    // Gives the called code an initialized object of the right type to read or assign through its
    // pointer. A QVariant-typed slot gets an invalid QVariant instead of one nested in another.
    QVariant defaultOf(QMetaType type)
    {
        return type == QMetaType::fromType<QVariant>() ? QVariant() : QVariant(type);
    }

    // Hears what an object reports through errorOccurred(number, source, description) while one host
    // put or call runs: a control refuses a put without throwing, and the automation answers the
    // refusal with an error reply.
    class RefusalListener : public QObject
    {
        Q_OBJECT
    public:
        // Connects to a signal of that name and arity declared by the object's own class; an
        // object without one leaves the listener silent. The connection is direct, so a report is
        // recorded before qt_metacall() returns, and it ends when this local object is destroyed.
        explicit RefusalListener(QObject &object)
        {
            const QMetaObject &meta = *object.metaObject();
            for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
                const QMetaMethod m = meta.method(i);
                if (m.methodType() == QMetaMethod::Signal && m.name() == "errorOccurred" && m.parameterCount() == 3) {
                    const int slot = staticMetaObject.indexOfSlot("heard(int,QString,QString)");
                    QMetaObject::connect(&object, i, this, slot, Qt::DirectConnection);
                }
            }
        }

        // Called after qt_metacall() has returned. Throwing from heard() instead would send the
        // exception through Qt's signal delivery, which does not support that.
        void rethrow() const
        {
            if (mHeard)
                throw mRefusal;
        }

    public Q_SLOTS:
        void heard(int number, const QString &source, const QString &description)
        {
            // The first report wins; later ones during the same put or call are dropped.
            if (mHeard)
                return;
            mHeard = true;
            mRefusal = PlatformError(number, description, source);
        }

    private:
        bool mHeard = false;
        PlatformError mRefusal;
    };

} // namespace

// Variant and enum targets are settled first, as enum types have no case of their own in the
// switch. Numeric cases go through numberOf(), so they accept numeric text, Booleans and null
// alike. A value that does not fit throws instead of being clipped.
QVariant HostInterface::fromJson(const QJsonValue &value, QMetaType type)
{
    if (type == QMetaType::fromType<QVariant>())
        return value.toVariant();
    if (type.flags().testFlag(QMetaType::IsEnumeration))
        return enumOf(value, type);
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(boolOf(value));
    case QMetaType::Short:
        return QVariant::fromValue(conv::toInt16(numberOf(value)));
    case QMetaType::Int:
        return QVariant::fromValue(conv::toInt32(numberOf(value)));
    case QMetaType::UShort:
        return QVariant::fromValue(static_cast<quint16>(wholeNumberIn(numberOf(value), 0, 65535)));
    case QMetaType::UInt: {
        // Colours come as unsigned 32-bit values or, as hosts write them, signed ones.
        const qint64 n = wholeNumberIn(numberOf(value), -2147483648.0, 4294967295.0);
        // The cast wraps negative values modulo 2^32: -1 becomes 4294967295 and -2147483633
        // becomes 2147483663.
        return QVariant::fromValue(static_cast<quint32>(n));
    }
    case QMetaType::Long:
    case QMetaType::LongLong:
        // The bounds sit just inside the qint64 limit of about 9.223e18, which a double cannot
        // hold exactly, so the cast cannot overflow. Whole numbers beyond 9.2e18 are refused as
        // overflow.
        return QVariant::fromValue(static_cast<qint64>(wholeNumberIn(numberOf(value), -9.2e18, 9.2e18)));
    case QMetaType::UChar:
        return QVariant::fromValue(static_cast<uchar>(wholeNumberIn(numberOf(value), 0, 255)));
    case QMetaType::Double:
        return QVariant(numberOf(value));
    case QMetaType::Float:
        return QVariant(static_cast<float>(numberOf(value)));
    case QMetaType::QString:
        return QVariant(textOf(value));
    case QMetaType::QFont: {
        QFont font;
        // Takes the description that QFont::toString() produces, which is also what toJson()
        // writes, so a font that was read can be put back.
        if (!value.isString() || !font.fromString(value.toString()))
            throw typeMismatch();
        return QVariant(font);
    }
    case QMetaType::QColor: {
        // Accepts what QColor parses, such as "#ff0000" or "red". A JSON number turns into plain
        // digits in textOf() and ends as a type mismatch.
        const QColor color = QColor::fromString(textOf(value));
        if (!color.isValid())
            throw typeMismatch();
        return QVariant(color);
    }
    default:
        break;
    }
    QVariant converted = value.toVariant();
    if (!converted.convert(type))
        throw typeMismatch();
    return converted;
}

QJsonValue HostInterface::toJson(const QVariant &value)
{
    // A null text is reported as an empty string so that the reply keeps its type; JSON null is
    // left for variants that hold no value. Other null values go on to the conversions below.
    if (!value.isValid() || value.isNull()) {
        if (value.typeId() == QMetaType::QString)
            return QString();
        if (!value.isValid())
            return QJsonValue::Null;
    }
    const QMetaType type = value.metaType();
    // Enums go out as numbers, which enumOf() takes back as they are.
    if (type.flags().testFlag(QMetaType::IsEnumeration))
        return value.toInt();
    switch (type.id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // JSON numbers are doubles, exact for whole numbers up to 2^53: 9007199254740993 is
        // reported as 9007199254740992.
        return static_cast<double>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray());
    case QMetaType::QFont:
        return value.value<QFont>().toString();
    case QMetaType::QColor:
        return value.value<QColor>().name();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        // Items are converted recursively, so nested lists and maps follow the same rules as
        // single values.
        for (const QVariant &item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return value.toJsonObject();
    case QMetaType::QJsonArray:
        return value.toJsonArray();
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = value.toJsonDocument();
        // A document that is not an array, an empty one included, is reported as an object.
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    default:
        break;
    }
    // A type without a text form is reported by its type name, so reading it still gives an answer
    // instead of an error.
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromLatin1(type.name());
}

QMetaType HostInterface::parameterType(const QMetaMethod &method, int index)
{
    const QMetaType direct = method.parameterMetaType(index);
    if (direct.isValid())
        return direct;
    // The lookup by name succeeds for types Qt has registered; callers must check isValid() on the
    // result.
    return QMetaType::fromName(typeNameOf(method, index).toLatin1());
}

bool HostInterface::isReference(const QMetaMethod &method, int index)
{
    const QByteArray name = method.parameterTypes().value(index);
    // "qint16&" counts as a reference the callee can write to; "const Item&" and "qint16" do not.
    return name.endsWith('&') && !name.startsWith("const ");
}

void HostInterface::put(QObject &object, const QString &name, const QJsonValue &value)
{
    const QMetaObject &meta = *object.metaObject();
    const int index = findProperty(meta, name);
    if (index < 0)
        throw unknownMember(name);
    const QMetaProperty property = meta.property(index);
    if (!property.isWritable())
        throw PlatformError(
            kReadOnly, QStringLiteral("Property is read-only: %1").arg(QString::fromLatin1(property.name())));
    ArgumentSlots slot(1);
    // The conversion runs before the listener exists and before the write, so a value that does
    // not fit throws without calling the setter.
    slot.add(fromJson(value, property.metaType()), property.metaType());
    int status = -1;
    int flags = 0;
    void *argv[] = {slot.pointer(0), nullptr, &status, &flags};
    // Must be connected before the write, as the setter may report its refusal while it runs.
    RefusalListener refusal(object);
    object.qt_metacall(QMetaObject::WriteProperty, index, argv);
    refusal.rethrow();
}

QJsonValue HostInterface::get(QObject &object, const QString &name)
{
    const QMetaObject &meta = *object.metaObject();
    const int index = findProperty(meta, name);
    if (index < 0)
        throw unknownMember(name);
    const QMetaProperty property = meta.property(index);
    if (!property.isReadable())
        throw PlatformError(
            kWriteOnly, QStringLiteral("Property is write-only: %1").arg(QString::fromLatin1(property.name())));
    ArgumentSlots slot(1);
    // The read assigns into this storage, so it must already hold an object of the property's
    // type.
    slot.add(defaultOf(property.metaType()), property.metaType());
    int status = -1;
    int flags = 0;
    void *argv[] = {slot.pointer(0), nullptr, &status, &flags};
    object.qt_metacall(QMetaObject::ReadProperty, index, argv);
    return toJson(slot.value(0));
}

// Picks a method by name and argument count, fills the slots, invokes it, and reads the result and
// by-reference arguments from the same slots. If the method reports a refusal, the exception
// leaves before a result is built, so changed arguments are not returned.
HostInterface::CallResult HostInterface::call(QObject &object, const QString &name, const QJsonArray &args)
{
    const QMetaObject &meta = *object.metaObject();
    std::vector<QMetaMethod> candidates;
    for (auto sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod m = meta.method(i);
            // Signals are skipped, so a host cannot raise the control's events by calling them.
            if (m.access() != QMetaMethod::Public
                || (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot))
                continue;
            if (QString::fromLatin1(m.name()).compare(name, sensitivity) == 0)
                candidates.push_back(m);
        }
        if (!candidates.empty())
            break;
    }
    if (candidates.empty())
        throw unknownMember(name);
    // With the shortest first, the search below finds the closest fit: given two arguments and
    // overloads taking one and three, the one with three is chosen. Argument types play no part in
    // the choice. A method with C++ default arguments is also listed by moc in its shorter forms,
    // so calling one of those keeps the declared defaults.
    std::sort(candidates.begin(), candidates.end(), [](const QMetaMethod &a, const QMetaMethod &b) {
        return a.parameterCount() < b.parameterCount();
    });
    const auto chosen = std::find_if(
        candidates.begin(), candidates.end(), [&](const QMetaMethod &m) { return m.parameterCount() >= args.size(); });
    if (chosen == candidates.end())
        throw PlatformError(
            kWrongArgumentCount, QStringLiteral("Wrong number of arguments or invalid property assignment"));
    const QMetaMethod method = *chosen;

    const int count = method.parameterCount();
    ArgumentSlots arguments(count + 1);
    const QMetaType returnType = method.returnMetaType();
    const bool returns = returnType.isValid() && returnType.id() != QMetaType::Void;
    // Slot 0 is filled even for a void method, which keeps parameter i at slot i + 1 throughout.
    arguments.add(returns ? defaultOf(returnType) : QVariant(), returns ? returnType : QMetaType());
    for (int i = 0; i < count; ++i) {
        const QMetaType type = parameterType(method, i);
        if (!type.isValid())
            throw PlatformError(
                kUnknownMember, QStringLiteral("%1 takes an argument of a type hosts cannot pass").arg(name));
        // Parameters beyond the given arguments get the default value of their type, such as 0 or
        // an empty text.
        arguments.add(i < args.size() ? fromJson(args.at(i), type) : defaultOf(type), type);
    }
    std::vector<void *> argv(count + 1);
    // A null pointer here tells the moc-generated code to drop the return value.
    argv[0] = returns ? arguments.pointer(0) : nullptr;
    for (int i = 0; i < count; ++i)
        argv[i + 1] = arguments.pointer(i + 1);
    RefusalListener refusal(object);
    object.qt_metacall(QMetaObject::InvokeMetaMethod, method.methodIndex(), argv.data());
    refusal.rethrow();

    CallResult result;
    result.value = returns ? toJson(arguments.value(0)) : QJsonValue(QJsonValue::Null);
    const QList<QByteArray> names = method.parameterNames();
    for (int i = 0; i < count; ++i) {
        if (!isReference(method, i))
            continue;
        // An unnamed parameter is reported by its zero-based position, so the second one becomes
        // "arg1".
        const QString key
            = names.value(i).isEmpty() ? QStringLiteral("arg%1").arg(i) : QString::fromLatin1(names.value(i));
        result.out.insert(key, toJson(arguments.value(i + 1)));
        result.hasOut = true;
    }
    return result;
}

} // namespace scrivio

#include "HostInterface.moc"
