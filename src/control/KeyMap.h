#pragma once

#include <QList>
#include <QString>

namespace scrivio
{

// The control's key bindings: for each command the key chords that run it, as virtual-key code and
// shift state (1 Shift, 2 Ctrl, 4 Alt, summed). A host reads and changes the map through its text
// form "Command=Chord, Chord; Command=Chord", chords written like "Ctrl+Shift+G", "Shift+Up",
// "Ctrl++", "Menu". A command left out of the text has no key, so its keys go to the host.
class KeyMap
{
public:
    enum class Command {
        DebugMode,
        DebugWindow,
        DebugClear,
        Grayscale,
        FitHeight,
        Print,
        FitWidth,
        ScrollTop,
        ScrollLeftEnd,
        ScrollBottom,
        ScrollRightEnd,
        ScrollUp,
        ScrollDown,
        ScrollLeft,
        ScrollRight,
        PagePrev,
        PageNext,
        PageFirst,
        PageLast,
        ZoomIn,
        ZoomOut,
        ActualSize,
        ContextMenu,
    };

    struct Chord {
        qint16 keyCode = 0;
        qint16 shift = 0;
        friend bool operator==(const Chord &, const Chord &) = default;
    };

    struct Binding {
        Command command;
        Chord chord;
    };

    // The built-in bindings.
    KeyMap();

    // The command a chord runs, or false when the map has none for it. A chord without a binding of
    // its own falls back to the same key without Shift and then without any modifier, so "Up" also
    // stands for Ctrl+Up while "Shift+Up" has a command of its own.
    bool lookup(Chord chord, Command &command) const;
    // The chords of a command, in map order.
    QList<Chord> chords(Command command) const;
    const QList<Binding> &bindings() const { return mBindings; }

    QString toText() const;
    // False (and the map unchanged) when the text names an unknown command or key.
    bool fromText(const QString &text);
    static QString defaultText();

    static QString commandName(Command command);
    static QString chordText(Chord chord);
    // False when the text is not a chord of known modifiers and a known key.
    static bool parseChord(const QString &text, Chord &chord);

private:
    QList<Binding> mBindings;
};

} // namespace scrivio
