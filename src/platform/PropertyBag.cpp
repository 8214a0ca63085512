#include "PropertyBag.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace scrivio
{

namespace
{

    // A value read from a file arrives as text (or, for an unquoted text with commas, as a list of
    // texts); give it the type the caller expects when it converts without loss of meaning.
    QVariant asTypeOf(const QVariant &stored, const QVariant &like)
    {
        if (!like.isValid() || stored.metaType() == like.metaType())
            return stored;
        QVariant source = stored;
        if (source.typeId() == QMetaType::QStringList)
            source = source.toStringList().join(QLatin1Char(','));
        if (source.typeId() != QMetaType::QString)
            return stored;
        if (like.typeId() == QMetaType::QString)
            return source;
        if (like.typeId() == QMetaType::Bool) {
            const QString text = source.toString().trimmed();
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")
                || text == QLatin1String("-1"))
                return QVariant(true);
            if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
                return QVariant(false);
            return stored;
        }
        QVariant converted = source;
        if (!converted.convert(like.metaType()))
            return stored;
        // Qt wraps an integer that does not fit the type ("70000" as 16 bits gives 4464); such a
        // value stays text, so the property put that receives it raises its own overflow.
        if (converted.canConvert<qlonglong>() && like.typeId() != QMetaType::Double
            && like.typeId() != QMetaType::Float) {
            bool ok = false;
            const qlonglong whole = source.toString().trimmed().toLongLong(&ok);
            if (ok && converted.toLongLong() != whole)
                return stored;
        }
        return converted;
    }

    bool sameValue(const QVariant &value, const QVariant &defaultValue)
    {
        if (value.isValid() != defaultValue.isValid())
            return false;
        if (value == defaultValue)
            return true;
        if (value.metaType() == defaultValue.metaType())
            return false;
        // A text that converts to the default's type compares by that value ("5" against 5).
        const QVariant typed = asTypeOf(value, defaultValue);
        return typed.metaType() == defaultValue.metaType() && typed == defaultValue;
    }

} // namespace

qsizetype PropertyBag::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].name == name)
            return i;
    }
    return -1;
}

QVariant PropertyBag::ReadProperty(const QString &name, const QVariant &defaultValue) const
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        return defaultValue;
    return asTypeOf(mEntries[i].value, defaultValue);
}

void PropertyBag::WriteProperty(const QString &name, const QVariant &value, const QVariant &defaultValue)
{
    const qsizetype i = indexOf(name);
    if (sameValue(value, defaultValue)) {
        if (i >= 0)
            mEntries.removeAt(i);
        return;
    }
    if (i >= 0)
        mEntries[i].value = value;
    else
        mEntries.append({name, value});
}

bool PropertyBag::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

QStringList PropertyBag::keys() const
{
    QStringList result;
    result.reserve(mEntries.size());
    for (const Entry &e : mEntries)
        result.append(e.name);
    return result;
}

bool PropertyBag::loadIni(const QString &path)
{
    mEntries.clear();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    ini.beginGroup(sectionName());
    const QStringList names = ini.childKeys();
    for (const QString &name : names)
        mEntries.append({name, ini.value(name)});
    ini.endGroup();
    return true;
}

bool PropertyBag::saveIni(const QString &path) const
{
    // The bag can hold the key text: the file is readable by this user only, from its creation on.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // An empty bag still leaves a file behind, so that a container sees the bag was written.
        file.write("[" + sectionName().toLatin1() + "]\n");
    }
    {
        QSettings ini(path, QSettings::IniFormat);
        if (!ini.isWritable())
            return false;
        ini.clear();
        ini.beginGroup(sectionName());
        for (const Entry &e : mEntries)
            ini.setValue(e.name, e.value);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace scrivio
