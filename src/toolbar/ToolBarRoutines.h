#pragma once

#include <QString>

class QAction;
class QToolBar;
class QToolButton;

namespace scrivio
{

class ImageList;
class Prompter;
class cUtilities;

// The routines that fill and restyle a toolbar from a button table. A button is a QAction on the
// toolbar carrying its key (also its objectName and that of its QToolButton), its style
// (0 normal, 2 member of the toolbar's button group, 3 separator, 4 placeholder), its description
// and its caption. Failures are recorded in the utilities object's error object under
// "cUtilities." + the routine's name.
class ToolBarRoutines
{
public:
    static constexpr qint32 kStyleDefault = 0;
    static constexpr qint32 kStyleCheck = 1;
    static constexpr qint32 kStyleButtonGroup = 2;
    static constexpr qint32 kStyleSeparator = 3;
    static constexpr qint32 kStylePlaceholder = 4;

    ToolBarRoutines(cUtilities &utilities, Prompter *prompter)
        : mUtilities(utilities)
        , mPrompter(prompter)
    {
    }

    // Appends a button and leaves it disabled; `button` receives it. When `command` is given that
    // action becomes the button (so a menu item and the button share it); otherwise a new action
    // owned by the toolbar is made. On failure: OK box with the long error text; the number is
    // returned and whatever was already set on the button stays.
    qint32 AddToolButton(QToolBar *toolbar,
        const QString &key,
        const QString &tooltip,
        const QString &description,
        qint32 style,
        QAction *&button,
        QAction *command = nullptr);

    // Attaches the large or the small image list (the toolbar's icon size), gives every button that
    // is no separator or placeholder the icon of its key and sets its caption to its description
    // (captions) or to the empty text. A failing button is recorded with its key and description
    // and the others are still done; the result is the number of the last failure, else 0.
    qint32 SetToolBarStyle(
        QToolBar *toolbar, const ImageList *smallList, const ImageList *largeList, bool largeButtons, bool captions);

    static bool ButtonExists(const QToolBar *toolbar, const QString &key);

    // The button with that key, or nullptr.
    static QAction *button(const QToolBar *toolbar, const QString &key);
    static QToolButton *buttonWidget(const QToolBar *toolbar, const QString &key);
    static QString buttonKey(const QAction *button);
    static qint32 buttonStyle(const QAction *button);
    static QString buttonDescription(const QAction *button);
    static QString buttonCaption(const QAction *button);
    // The name of the image list attached by the last SetToolBarStyle, empty when none.
    static QString imageListName(const QToolBar *toolbar);
    // Removes every button and detaches the image list.
    static void clear(QToolBar *toolbar);

private:
    cUtilities &mUtilities;
    Prompter *mPrompter;
};

} // namespace scrivio
