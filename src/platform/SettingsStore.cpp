#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace scrivio
{

namespace
{

    QString configHome()
    {
        // Relative values are ignored, as the base directory rules require.
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
            return xdg;
        return QDir::homePath() + QStringLiteral("/.config");
    }

    // The application name becomes a file name: only letters, digits, '.', '-' and '_' survive, so
    // no name can reach outside the settings folder.
    QString fileNameFor(const QString &application)
    {
        QString name;
        name.reserve(application.size());
        for (const QChar c : application) {
            const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
            name.append(plain ? c : QLatin1Char('_'));
        }
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
            name.prepend(QLatin1Char('_'));
        return name + QStringLiteral(".ini");
    }

    // Section and key names are single path elements of QSettings: its separators become '_'.
    QString element(const QString &name)
    {
        QString result = name;
        result.replace(QLatin1Char('/'), QLatin1Char('_'));
        result.replace(QLatin1Char('\\'), QLatin1Char('_'));
        return result;
    }

    QString findNoCase(const QStringList &names, const QString &wanted)
    {
        for (const QString &n : names) {
            if (n.compare(wanted, Qt::CaseInsensitive) == 0)
                return n;
        }
        return {};
    }

    // The stored spelling of section/key, or empty when the store has no such key.
    QString storedKey(QSettings &ini, const QString &section, const QString &key)
    {
        if (element(section).isEmpty())
            return findNoCase(ini.childKeys(), element(key));
        const QString group = findNoCase(ini.childGroups(), element(section));
        if (group.isEmpty())
            return {};
        ini.beginGroup(group);
        const QString name = findNoCase(ini.childKeys(), element(key));
        ini.endGroup();
        if (name.isEmpty())
            return {};
        return group + QLatin1Char('/') + name;
    }

} // namespace

QString SettingsStore::filePath(const QString &application)
{
    return configHome() + QStringLiteral("/scrivio/") + fileNameFor(application);
}

QString SettingsStore::read(
    const QString &application, const QString &section, const QString &key, const QString &defaultValue) const
{
    QSettings ini(filePath(application), QSettings::IniFormat);
    const QString stored = storedKey(ini, section, key);
    if (stored.isEmpty())
        return defaultValue;
    const QVariant value = ini.value(stored);
    // An unquoted text with commas comes back from an INI file as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void SettingsStore::save(const QString &application, const QString &section, const QString &key, const QString &value)
{
    const QString path = filePath(application);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    QString stored = storedKey(ini, section, key);
    if (stored.isEmpty()) {
        const QString group = findNoCase(ini.childGroups(), element(section));
        stored = element(section).isEmpty()
            ? element(key)
            : (group.isEmpty() ? element(section) : group) + QLatin1Char('/') + element(key);
    }
    ini.setValue(stored, value);
    ini.sync();
}

bool SettingsStore::readBool(
    const QString &application, const QString &section, const QString &key, bool defaultValue) const
{
    const QString text = read(application, section, key);
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void SettingsStore::saveBool(const QString &application, const QString &section, const QString &key, bool value)
{
    save(application, section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace scrivio
