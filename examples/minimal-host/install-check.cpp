// Checks an installed Scrivio: this file sees only the installed headers, links only the shared
// library, and finds the toolbar's artwork (resources compiled into the library) on every button.

#include <QApplication>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <scrivio/ImageView.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    scrivio::Ambient ambient;
    ambient.UserMode = false;
    scrivio::ImageView view;
    view.setAmbient(ambient);
    // A new control initialises itself when it is first shown.
    view.show();

    int buttons = 0;
    int missing = 0;
    for (QToolButton *button : view.findChildren<QToolButton *>()) {
        if (button->parentWidget() == nullptr || button->parentWidget()->objectName() != QLatin1String("tlbImage"))
            continue;
        // Qt's own toolbar buttons (the extension arrow) are named "qt_...".
        if (button->objectName().isEmpty() || button->objectName().startsWith(QLatin1String("qt_")))
            continue;
        ++buttons;
        if (button->icon().isNull()) {
            ++missing;
            std::fprintf(stderr, "install-check: toolbar button %s has no icon\n", qPrintable(button->objectName()));
        }
    }
    const bool typeLibrary = !scrivio::ImageView::typeLibrary().isNull();
    std::printf("install-check: %d toolbar buttons, %d without icon, type library %s\n",
        buttons,
        missing,
        typeLibrary ? "present" : "missing");
    return buttons > 0 && missing == 0 && typeLibrary ? 0 : 1;
}
