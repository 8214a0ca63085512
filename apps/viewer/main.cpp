#include "AppInfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QWidget>

// The container program. Until the control lands it shows an empty window; --headless with
// --snapshot writes what the window shows and exits.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(scrivio::AppInfo::title());
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    const QCommandLineOption snapshot(QStringLiteral("snapshot"), QStringLiteral("Write a PNG of the control."), QStringLiteral("FILE"));
    parser.addOptions({headless, snapshot});
    parser.process(app);

    QWidget window;
    window.setObjectName(QStringLiteral("ScrivioViewerWindow"));
    window.setWindowTitle(scrivio::AppInfo::title());
    window.resize(800, 600);
    if (parser.isSet(snapshot)) {
        const bool ok = window.grab().save(parser.value(snapshot));
        return ok ? 0 : 1;
    }
    if (parser.isSet(headless))
        return 0;
    window.show();
    return app.exec();
}
