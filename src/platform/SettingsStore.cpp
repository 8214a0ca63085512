#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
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

    // The file is read afresh at every call (no cache), so a change made by another program or
    // another store is seen at once. Form: "[Section]" lines, then "Key=Value" lines, UTF-8.
    // In names and values a backslash escapes: \\ \n \r \t, and in names also \= \[ \] \; \# and \s
    // (a blank at either end).
    // A value with white space at either end (any the reader's trimming would drop, not only
    // blanks), or starting with a double quote, is written in quotes.
    struct IniFile {
        struct Entry {
            QString key;
            QString value;
        };
        struct Section {
            QString name;
            QList<Entry> entries;
        };
        QList<Section> sections;
        bool oversized = false; // the file was larger than a settings file can be, and not read

        static QString escape(const QString &text, bool name)
        {
            QString out;
            out.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('\\'))
                    out += QStringLiteral("\\\\");
                else if (c == QLatin1Char('\n'))
                    out += QStringLiteral("\\n");
                else if (c == QLatin1Char('\r'))
                    out += QStringLiteral("\\r");
                else if (c == QLatin1Char('\t'))
                    out += QStringLiteral("\\t");
                else if (name
                    && (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(';')
                        || c == QLatin1Char('#')))
                    out += QLatin1Char('\\') + c;
                else
                    out += c;
            }
            if (name) {
                // Blanks at the ends of a name would be lost to trimming: \s stands for them.
                if (out.startsWith(QLatin1Char(' ')))
                    out.replace(0, 1, QStringLiteral("\\s"));
                if (out.endsWith(QLatin1Char(' ')))
                    out.replace(out.size() - 1, 1, QStringLiteral("\\s"));
            } else if (!out.isEmpty()
                && (out.front().isSpace() || out.back().isSpace() || out.startsWith(QLatin1Char('"')))) {
                out = QLatin1Char('"') + out + QLatin1Char('"');
            }
            return out;
        }

        static QString unescape(const QString &text, bool name)
        {
            QString out;
            out.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c != QLatin1Char('\\') || i + 1 == text.size()) {
                    out += c;
                    continue;
                }
                const QChar next = text.at(++i);
                if (next == QLatin1Char('n'))
                    out += QLatin1Char('\n');
                else if (next == QLatin1Char('r'))
                    out += QLatin1Char('\r');
                else if (next == QLatin1Char('t'))
                    out += QLatin1Char('\t');
                else if (next == QLatin1Char('\\'))
                    out += next;
                else if (name && next == QLatin1Char('s'))
                    out += QLatin1Char(' ');
                else if (name
                    && (next == QLatin1Char('=') || next == QLatin1Char('[') || next == QLatin1Char(']')
                        || next == QLatin1Char(';') || next == QLatin1Char('#')))
                    out += next;
                else
                    out += c + QString(next); // not an escape of ours: kept as written
            }
            return out;
        }

        static qsizetype unescaped(const QString &line, QChar wanted, qsizetype from)
        {
            for (qsizetype i = from; i < line.size(); ++i) {
                if (line.at(i) == QLatin1Char('\\'))
                    ++i;
                else if (line.at(i) == wanted)
                    return i;
            }
            return -1;
        }

        static IniFile read(const QString &path)
        {
            IniFile ini;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return ini;
            const QByteArray data = file.read(SettingsStore::kMaxFileBytes + 1);
            if (data.size() > SettingsStore::kMaxFileBytes) {
                ini.oversized = true;
                return ini;
            }
            const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
            Section *current = nullptr;
            for (QString line : lines) {
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                const QString trimmed = line.trimmed();
                if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
                    continue;
                if (trimmed.startsWith(QLatin1Char('['))) {
                    const qsizetype close = unescaped(trimmed, QLatin1Char(']'), 1);
                    if (close < 0)
                        continue; // not a section header: ignored
                    ini.sections.append({unescape(trimmed.mid(1, close - 1).trimmed(), true), {}});
                    current = &ini.sections.last();
                    continue;
                }
                const qsizetype equals = unescaped(trimmed, QLatin1Char('='), 0);
                if (equals <= 0 || !current)
                    continue; // a line that is no entry, or an entry outside any section: ignored
                QString value = trimmed.mid(equals + 1).trimmed();
                if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                    value = value.mid(1, value.size() - 2);
                current->entries.append({unescape(trimmed.left(equals).trimmed(), true), unescape(value, false)});
            }
            return ini;
        }

        bool write(const QString &path) const
        {
            QByteArray text;
            for (const Section &s : sections) {
                text += '[' + escape(s.name, true).toUtf8() + "]\n";
                for (const Entry &e : s.entries)
                    text += escape(e.key, true).toUtf8() + '=' + escape(e.value, false).toUtf8() + '\n';
                text += '\n';
            }
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // Settings can hold secrets (the key text): readable by this user only.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(text);
            return file.commit();
        }

        Section *section(const QString &name)
        {
            for (Section &s : sections) {
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &s;
            }
            return nullptr;
        }

        static Entry *entry(Section &s, const QString &key)
        {
            for (Entry &e : s.entries) {
                if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                    return &e;
            }
            return nullptr;
        }
    };

} // namespace

QString SettingsStore::filePath(const QString &application)
{
    return configHome() + QStringLiteral("/scrivio/") + fileNameFor(application);
}

QString SettingsStore::read(
    const QString &application, const QString &section, const QString &key, const QString &defaultValue) const
{
    IniFile ini = IniFile::read(filePath(application));
    IniFile::Section *s = ini.section(section);
    const IniFile::Entry *e = s ? IniFile::entry(*s, key) : nullptr;
    return e ? e->value : defaultValue;
}

void SettingsStore::save(const QString &application, const QString &section, const QString &key, const QString &value)
{
    const QString path = filePath(application);
    // A save that changes nothing writes nothing (and takes no lock): most values are saved again
    // as they were at every end of the control.
    {
        IniFile current = IniFile::read(path);
        IniFile::Section *s = current.section(section);
        const IniFile::Entry *e = s ? IniFile::entry(*s, key) : nullptr;
        if (e && e->value == value)
            return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Read, change and write under a lock, so that two stores saving at once lose nothing.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.tryLock(5000);
    IniFile ini = IniFile::read(path);
    if (ini.oversized)
        return; // not ours to replace: what it holds is unknown
    IniFile::Section *s = ini.section(section);
    if (!s) {
        ini.sections.append({section, {}});
        s = &ini.sections.last();
    }
    if (IniFile::Entry *e = IniFile::entry(*s, key))
        e->value = value;
    else
        s->entries.append({key, value});
    ini.write(path);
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
