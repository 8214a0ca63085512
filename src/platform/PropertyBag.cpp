#include "PropertyBag.h"

#include "PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>
#include <optional>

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

    // QSettings reads a value written as @Variant(...) as whatever type its first four bytes name,
    // and the readers of some types (lists, maps, hashes, bit arrays, images, polygons ...) reserve
    // what a declared count says before reading anything: a damaged bag of a few bytes can ask for
    // gigabytes. A bag holds numbers, texts, fonts and colours. Type numbers as the Qt 4.0 stream
    // format that QSettings uses writes them.
    bool isBagValueType(quint32 id)
    {
        return id <= 7 // invalid, bool, int, uint, qlonglong, qulonglong, double, QChar
            || id == 10 || id == 12 // QString, QByteArray (read in bounded steps)
            || (id >= 14 && id <= 17) // QDate, QTime, QDateTime, QUrl
            || (id >= 19 && id <= 26) // rectangles, sizes, lines, points
            || id == 64 || id == 67 // QFont, QColor
            || (id >= 129 && id <= 135); // long, short, char, ulong, ushort, uchar, float
    }

    // Stands for a character decoded from raw bytes above ASCII, whose Latin-1 byte QSettings
    // would see is not known here.
    constexpr char16_t kRawHigh = 0xFFFD;

    char namedEscape(char code)
    {
        switch (code) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '"':
        case '?':
        case '\'':
        case '\\':
            return code;
        default:
            return 0;
        }
    }

    // The texts QSettings makes of the text after a key's '=': one text, or a list where a ',' stands
    // outside quotes. Quotes go, escapes are decoded (\a \b \f \n \r \t \v \" \? \' \\, \x hex,
    // octal, a line continuation; any other escaped character is dropped), spaces and tabs are
    // skipped at the start of each element and after a closing quote.
    QList<QString> unescapedElements(QByteArrayView raw)
    {
        QList<QString> elements;
        QString text;
        bool inQuotes = false;
        qsizetype i = 0;
        const qsizetype n = raw.size();
        const auto skipSpaces = [&] {
            while (i < n && (raw[i] == ' ' || raw[i] == '\t'))
                ++i;
        };
        const auto digitOf = [](char c, bool hex) {
            if (c >= '0' && c <= (hex ? '9' : '7'))
                return c - '0';
            if (hex && c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        skipSpaces();
        while (i < n) {
            const char c = raw[i];
            if (c == '\\') {
                if (++i >= n)
                    break;
                const char code = raw[i++];
                if (const char named = namedEscape(code)) {
                    text += QLatin1Char(named);
                } else if (code == 'x' || digitOf(code, false) >= 0) {
                    const bool hex = code == 'x';
                    if (!hex || (i < n && digitOf(raw[i], true) >= 0)) {
                        char16_t value = hex ? 0 : char16_t(digitOf(code, false));
                        while (i < n && digitOf(raw[i], hex) >= 0)
                            value = char16_t((value << (hex ? 4 : 3)) + digitOf(raw[i++], hex));
                        text += QChar(value);
                    }
                } else if ((code == '\n' || code == '\r') && i < n && (raw[i] == '\n' || raw[i] == '\r')
                    && raw[i] != code) {
                    ++i;
                }
                continue;
            }
            if (c == '"') {
                ++i;
                inQuotes = !inQuotes;
                if (!inQuotes)
                    skipSpaces();
                continue;
            }
            if (c == ',' && !inQuotes) {
                elements.append(text);
                text.clear();
                ++i;
                skipSpaces();
                continue;
            }
            text += uchar(c) < 0x80 ? QChar(QLatin1Char(c)) : QChar(kRawHigh);
            ++i;
        }
        elements.append(text);
        return elements;
    }

    // Whether QSettings would read one of these texts as a type a bag does not hold.
    bool namesForeignType(const QList<QString> &elements)
    {
        static const QString prefix = QStringLiteral("@Variant(");
        for (const QString &e : elements) {
            if (!e.startsWith(prefix) || e.size() < prefix.size() + 4)
                continue;
            quint32 id = 0;
            for (qsizetype k = prefix.size(); k < prefix.size() + 4; ++k) {
                const char16_t u = e.at(k).unicode();
                if (u == kRawHigh)
                    return true;
                id = (id << 8) | (u <= 0xFF ? u : '?');
            }
            if (!isBagValueType(id))
                return true;
        }
        return false;
    }

    // The file's text without the entries QSettings would read as a type a bag does not hold. Lines
    // are split as QSettings splits them: from the first character that is not white space to a line
    // end or ';' outside quotes, a backslash taking the next character along; '[' starts a section.
    QByteArray withoutForeignValues(const QByteArray &data, bool *changed)
    {
        QByteArray kept;
        *changed = false;
        const qsizetype n = data.size();
        qsizetype pos = 0;
        qsizetype copied = 0;
        while (pos < n) {
            while (pos < n && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n' || data[pos] == '\r'))
                ++pos;
            if (pos >= n)
                break;
            const qsizetype start = pos;
            if (data[pos] == ';') { // a comment up to the line end
                while (pos < n && data[pos] != '\n' && data[pos] != '\r')
                    ++pos;
                continue;
            }
            qsizetype equals = -1;
            bool inQuotes = false;
            while (pos < n) {
                const char c = data[pos];
                if ((c == '\n' || c == '\r' || c == ';') && !inQuotes)
                    break;
                ++pos;
                if (c == '=' && !inQuotes && equals < 0)
                    equals = pos - 1;
                else if (c == '"')
                    inQuotes = !inQuotes;
                else if (c == '\\' && pos < n) {
                    const char next = data[pos++];
                    // A line continuation: a CR LF or LF CR pair counts as one line end.
                    if ((next == '\n' || next == '\r') && pos < n && (data[pos] == '\n' || data[pos] == '\r')
                        && data[pos] != next)
                        ++pos;
                }
            }
            if (data[start] == '[' || equals < 0)
                continue;
            if (namesForeignType(unescapedElements(QByteArrayView(data).sliced(equals + 1, pos - equals - 1)))) {
                kept += QByteArrayView(data).sliced(copied, start - copied);
                copied = pos;
                *changed = true;
            }
        }
        kept += QByteArrayView(data).sliced(copied);
        return kept;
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

bool PropertyBag::loadIni(const QString &path, QString *why)
{
    mEntries.clear();
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        mEntries.clear();
        return false;
    };
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return refuse(QStringLiteral("The file does not exist or cannot be read."));
    if (info.size() > kMaxFileBytes)
        return refuse(QStringLiteral("The file is larger than %1 bytes.").arg(kMaxFileBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    QByteArray data = file.read(kMaxFileBytes + 1);
    file.close();
    if (data.size() > kMaxFileBytes)
        return refuse(QStringLiteral("The file is larger than %1 bytes.").arg(kMaxFileBytes));
    // QSettings reads a file that starts with a byte-order mark but reports it as malformed.
    bool changed = data.startsWith("\xEF\xBB\xBF");
    if (changed)
        data.remove(0, 3);
    // A bag is text. Anything else (binary garbage, another program's file named by mistake) would
    // be read as an empty bag and then overwritten: it is refused instead.
    for (const char c : std::as_const(data)) {
        if ((uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return refuse(QStringLiteral("The file is not an INI file: it holds bytes that are not text."));
    }
    // Entries whose value would be read as a type a bag never holds are left out: QSettings reads
    // a copy of the file without them.
    bool foreign = false;
    const QByteArray kept = withoutForeignValues(data, &foreign);
    changed = changed || foreign;
    std::optional<QTemporaryFile> copy;
    if (changed) {
        QString tempWhy;
        const QString temp = PrivateTempDir::systemTempFolder(&tempWhy);
        if (temp.isEmpty())
            return refuse(tempWhy);
        copy.emplace(temp + QStringLiteral("/scrivio-bag-XXXXXX.ini"));
        if (!copy->open() || copy->write(kept) != kept.size() || !copy->flush())
            return refuse(QStringLiteral("A working copy cannot be written: ") + copy->errorString());
        copy->close();
    }
    QSettings ini(changed ? copy->fileName() : path, QSettings::IniFormat);
    ini.beginGroup(sectionName());
    const QStringList names = ini.childKeys();
    for (const QString &name : names)
        mEntries.append({name, ini.value(name)});
    ini.endGroup();
    // QSettings parses on first use: its verdict on the file is known only now.
    if (ini.status() != QSettings::NoError)
        return refuse(QStringLiteral("The file is not an INI file."));
    if (why)
        why->clear();
    return true;
}

bool PropertyBag::saveIni(const QString &path) const
{
    const QFileInfo target(path);
    // The bag can hold the key text: QTemporaryFile makes the new file readable by this user only.
    QTemporaryFile fresh(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral("-XXXXXX"));
    if (target.isDir() || !fresh.open())
        return false;
    // An empty bag still leaves a file behind, so that a container sees the bag was written.
    const QByteArray header = "[" + sectionName().toLatin1() + "]\n";
    if (fresh.write(header) != header.size() || !fresh.flush())
        return false;
    fresh.close();
    {
        QSettings ini(fresh.fileName(), QSettings::IniFormat);
        ini.beginGroup(sectionName());
        for (const Entry &e : mEntries)
            ini.setValue(e.name, e.value);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QFile::setPermissions(fresh.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    fresh.setAutoRemove(false);
    return true;
}

} // namespace scrivio
