/*
 * Turns the text form of key bindings into a flat list of command and chord pairs and back, and
 * finds the command for a pressed chord. Built-in text and text from a host take the same path:
 * parseBindings cuts it at semicolons, equals signs and commas, and parseChord turns each piece
 * into a key code and modifier bits. toText goes the other way through chordText and keyName. The
 * command table supplies the names for both directions. mBindings is the one piece of changing
 * state, replaced whole on success and left alone on failure.
 */
#include "KeyMap.h"

#include <QStringList>

namespace scrivio
{

namespace
{

    // One row of the command table. The chords text must parse: the constructor ignores the result
    // of parseBindings, so a single bad chord would leave the whole map empty.
    struct CommandRow {
        KeyMap::Command command;
        const char *name;
        const char *chords;
    };

    // The commands in map order with their built-in chords.
    const CommandRow kCommands[] = {
        {KeyMap::Command::DebugMode, "DebugMode", "Shift+D, Ctrl+Alt+Shift+D"},
        {KeyMap::Command::DebugWindow, "DebugWindow", "Shift+T, Ctrl+Alt+Shift+T"},
        {KeyMap::Command::DebugClear, "DebugClear", "Shift+C, Ctrl+Alt+Shift+C"},
        {KeyMap::Command::Grayscale, "Grayscale", "Ctrl+Shift+G"},
        {KeyMap::Command::FitHeight, "FitHeight", "Ctrl+Shift+H"},
        {KeyMap::Command::Print, "Print", "Ctrl+Shift+P"},
        {KeyMap::Command::FitWidth, "FitWidth", "Ctrl+Shift+W"},
        {KeyMap::Command::ScrollTop, "ScrollTop", "Shift+Up"},
        {KeyMap::Command::ScrollLeftEnd, "ScrollLeftEnd", "Shift+Left"},
        {KeyMap::Command::ScrollBottom, "ScrollBottom", "Shift+Down"},
        {KeyMap::Command::ScrollRightEnd, "ScrollRightEnd", "Shift+Right"},
        {KeyMap::Command::ScrollUp, "ScrollUp", "Up"},
        {KeyMap::Command::ScrollDown, "ScrollDown", "Down"},
        {KeyMap::Command::ScrollLeft, "ScrollLeft", "Left"},
        {KeyMap::Command::ScrollRight, "ScrollRight", "Right"},
        {KeyMap::Command::PagePrev, "PagePrev", "PgUp"},
        {KeyMap::Command::PageNext, "PageNext", "PgDown"},
        {KeyMap::Command::PageFirst, "PageFirst", "Home"},
        {KeyMap::Command::PageLast, "PageLast", "End"},
        {KeyMap::Command::ZoomIn, "ZoomIn", "Ctrl++, Ctrl+="},
        {KeyMap::Command::ZoomOut, "ZoomOut", "Ctrl+-"},
        {KeyMap::Command::ActualSize, "ActualSize", "Ctrl+0"},
        {KeyMap::Command::ContextMenu, "ContextMenu", "Menu, Shift+F10"},
    };

    struct KeyName {
        qint16 code;
        const char *name;
    };

    // Virtual-key codes of the named keys (letters, digits and F1 to F24 are computed).
    const KeyName kKeyNames[] = {
        {8, "Backspace"},
        {9, "Tab"},
        {13, "Return"},
        {27, "Esc"},
        {32, "Space"},
        {33, "PgUp"},
        {34, "PgDown"},
        {35, "End"},
        {36, "Home"},
        {37, "Left"},
        {38, "Up"},
        {39, "Right"},
        {40, "Down"},
        {45, "Ins"},
        {46, "Del"},
        {93, "Menu"},
        {107, "+"},
        {187, "="},
        {189, "-"},
    };

    struct ModifierName {
        qint16 bit;
        const char *name;
    };
    // In the order chords are written.
    const ModifierName kModifiers[] = {{2, "Ctrl"}, {4, "Alt"}, {1, "Shift"}};

    // Gives an empty string for a code without a name. Codes that came from keyCode have a name
    // here, so the two functions must be changed together.
    QString keyName(qint16 code)
    {
        if (code >= 'A' && code <= 'Z')
            return QString(QChar(code));
        if (code >= '0' && code <= '9')
            return QString(QChar(code));
        // The function keys are consecutive: 116 gives 116 - 111 = 5, so "F5".
        if (code >= 112 && code <= 135)
            return QStringLiteral("F%1").arg(code - 111);
        for (const KeyName &k : kKeyNames) {
            if (k.code == code)
                return QString::fromLatin1(k.name);
        }
        return {};
    }

    // The reverse of keyName, ignoring case. The code is written only on a match.
    bool keyCode(const QString &name, qint16 &code)
    {
        if (name.size() == 1) {
            const QChar c = name.at(0).toUpper();
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
                code = qint16(c.unicode());
                return true;
            }
        }
        // The length test leaves a lone "F" to the letter branch above. "F5" gives 111 + 5 = 116;
        // "F25" is out of range and falls through to the table, which has no such name.
        if (name.size() >= 2 && name.at(0).toUpper() == QLatin1Char('F')) {
            bool ok = false;
            const int n = name.mid(1).toInt(&ok);
            if (ok && n >= 1 && n <= 24) {
                code = qint16(111 + n);
                return true;
            }
        }
        for (const KeyName &k : kKeyNames) {
            if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
                code = k.code;
                return true;
            }
        }
        return false;
    }

    bool parseBindings(const QString &text, QList<KeyMap::Binding> &out)
    {
        // Collected aside so that a failure halfway leaves the caller's list untouched. Empty or
        // blank text is valid and yields an empty list.
        QList<KeyMap::Binding> result;
        for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (entry.trimmed().isEmpty())
                continue;
            // The first equals sign ends the command name and later ones belong to the chords, so
            // "ZoomIn=Ctrl+=" splits into "ZoomIn" and "Ctrl+=".
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq < 0)
                return false;
            const QString name = entry.left(eq).trimmed();
            const CommandRow *row = nullptr;
            for (const CommandRow &r : kCommands) {
                if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
                    row = &r;
            }
            if (!row)
                return false;
            // Nothing after the equals sign adds no binding and is not an error. A chord may be
            // given to several commands; lookup then takes the one that comes first in the text.
            for (const QString &chordText : entry.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (chordText.trimmed().isEmpty())
                    continue;
                KeyMap::Chord chord;
                if (!KeyMap::parseChord(chordText, chord))
                    return false;
                result.append({row->command, chord});
            }
        }
        out = result;
        return true;
    }

} // namespace

KeyMap::KeyMap()
{
    parseBindings(defaultText(), mBindings);
}

bool KeyMap::lookup(Chord chord, Command &command) const
{
    // The outer loop runs over the tries, so an exact match anywhere in the list beats a fallback.
    // Ctrl+Shift+Up is tried with shift 3, 2 and 0; with the built-in bindings it ends at plain Up
    // and runs ScrollUp, not the ScrollTop of Shift+Up, because Ctrl is not dropped on its own.
    const Chord tries[] = {chord, {chord.keyCode, qint16(chord.shift & ~1)}, {chord.keyCode, 0}};
    for (const Chord &c : tries) {
        for (const Binding &b : mBindings) {
            if (b.chord == c) {
                command = b.command;
                return true;
            }
        }
    }
    return false;
}

QList<KeyMap::Chord> KeyMap::chords(Command command) const
{
    QList<Chord> list;
    for (const Binding &b : mBindings) {
        if (b.command == command)
            list.append(b.chord);
    }
    return list;
}

QString KeyMap::toText() const
{
    QStringList entries;
    // Entries follow the command table, not the order of mBindings, and a command without chords
    // is left out.
    for (const CommandRow &row : kCommands) {
        QStringList chordTexts;
        for (const Chord &c : chords(row.command))
            chordTexts.append(chordText(c));
        if (!chordTexts.isEmpty())
            entries.append(QString::fromLatin1(row.name) + QLatin1Char('=') + chordTexts.join(QStringLiteral(", ")));
    }
    return entries.join(QStringLiteral("; "));
}

bool KeyMap::fromText(const QString &text)
{
    // Replaces the map rather than merging into it, so empty text succeeds and removes every
    // binding.
    return parseBindings(text, mBindings);
}

QString KeyMap::defaultText()
{
    QStringList entries;
    for (const CommandRow &row : kCommands)
        entries.append(QString::fromLatin1(row.name) + QLatin1Char('=') + QString::fromLatin1(row.chords));
    return entries.join(QStringLiteral("; "));
}

QString KeyMap::commandName(Command command)
{
    for (const CommandRow &row : kCommands) {
        if (row.command == command)
            return QString::fromLatin1(row.name);
    }
    return {};
}

QString KeyMap::chordText(Chord chord)
{
    QString text;
    // Shift state 7 with key code 68 comes out as "Ctrl+Alt+Shift+D", whatever order the modifiers
    // were read in.
    for (const ModifierName &m : kModifiers) {
        if (chord.shift & m.bit)
            text += QString::fromLatin1(m.name) + QLatin1Char('+');
    }
    return text + keyName(chord.keyCode);
}

bool KeyMap::parseChord(const QString &text, Chord &chord)
{
    QString rest = text.trimmed();
    QString key;
    // The key "+" is written last, after the joining "+": "Ctrl++".
    if (rest.endsWith(QLatin1Char('+'))) {
        key = QStringLiteral("+");
        rest.chop(1);
        // "Ctrl++" is now "Ctrl+" and loses its joining plus, and a lone "+" is already empty.
        // Other leftovers, such as "Ctrl" from "Ctrl+", mean that no key was given.
        if (rest.endsWith(QLatin1Char('+')))
            rest.chop(1);
        else if (!rest.isEmpty())
            return false;
    } else {
        // "Ctrl+Shift+G" gives the key "G" and the rest "Ctrl+Shift". Without a plus the index is
        // -1, so mid(0) takes the whole text as the key.
        const qsizetype plus = rest.lastIndexOf(QLatin1Char('+'));
        key = rest.mid(plus + 1).trimmed();
        rest = plus < 0 ? QString() : rest.left(plus);
    }
    Chord result;
    if (!keyCode(key, result.keyCode))
        return false;
    for (const QString &part : rest.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        bool known = false;
        for (const ModifierName &m : kModifiers) {
            if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0) {
                // Combined with OR, not added, so a modifier written twice still counts once.
                result.shift = qint16(result.shift | m.bit);
                known = true;
            }
        }
        if (!known)
            return false;
    }
    chord = result;
    return true;
}

} // namespace scrivio
