#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace scrivio
{

// The container program's command line:
//   scrivio-viewer [--bag FILE] [--design-mode] [--printer pdf:FILE] [PROPERTY=VALUE ...]
//                  [--load DOCID[:PAGE]] [--size WIDTHxHEIGHT] [--headless] [--snapshot FILE.png]
//                  [--automation] [--typelib]
struct ViewerOptions {
    QString bagPath;
    bool designMode = false;
    // The FILE of --printer pdf:FILE: the container's printer writes that PDF file.
    QString printerPdf;
    // Host puts, in command-line order.
    QList<QPair<QString, QString>> puts;
    std::optional<qint32> loadDocID;
    qint16 loadPage = 1;
    QSize windowSize {800, 600};
    // --size was given: the window takes it rather than the size and place it had last time.
    bool windowSizeGiven = false;
    bool headless = false;
    QString snapshotPath;
    bool automation = false;
    bool typelib = false;
    // --version: the name and version on standard output, then exit 0.
    bool version = false;

    // Parses the arguments (the program name first, as QCoreApplication::arguments() gives them).
    // On a bad command line, returns nothing and sets error to a message for the user.
    static std::optional<ViewerOptions> parse(const QStringList &arguments, QString &error, bool &helpShown);
    static QString usage();
};

} // namespace scrivio
