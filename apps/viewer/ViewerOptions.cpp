/*
 * Turns the command line into a filled options structure or a message for the user. Qt's parser
 * first splits the arguments into options and positional ones; the values with a format of their
 * own are then checked one after another, and the first bad one ends the parsing. The positional
 * arguments become property puts in the order given. Property names are not checked here, since
 * that needs the control.
 */
#include "ViewerOptions.h"

#include "Conversions.h"
#include "PlatformError.h"

#include <QCommandLineParser>

namespace scrivio
{

namespace
{

    // Written by hand, separate from the option objects in parse(), so a new option has to be
    // added in both places.
    const char *const kUsage = R"(Usage: scrivio-viewer [options] [PROPERTY=VALUE ...]
A window holding one ImageView control.

  --bag FILE              restore the control from FILE (an INI property bag) when it exists,
                          otherwise start a new control; write the bag when the control ends
  --design-mode           the container is in design mode (ambient UserMode false)
  --printer pdf:FILE      the container's printer writes the PDF file FILE
  PROPERTY=VALUE          a host put of the property, after the bag was read
  --load DOCID[:PAGE]     load the document (page 1 unless given) once the window is up
  --size WIDTHxHEIGHT     the window size in pixels (default 800x600)
  --headless              no window on screen; load, wait until idle, then exit
  --snapshot FILE.png     with --headless: write what the control shows before exiting
  --automation            JSON-lines commands on standard input, replies and events on
                          standard output
  --typelib               print the control's interface as JSON and exit
  --version               print the program's name and version and exit
  -h, --help              this text
)";

} // namespace

QString ViewerOptions::usage()
{
    // The text is read as Latin-1, so characters outside that set would come out wrong.
    return QString::fromLatin1(kUsage);
}

// An empty result has two meanings: with helpShown true the user asked for help and error is not
// set, otherwise error says what was wrong. Callers need to look at helpShown first.
std::optional<ViewerOptions> ViewerOptions::parse(const QStringList &arguments, QString &error, bool &helpShown)
{
    helpShown = false;
    QCommandLineParser parser;
    // Makes -headless mean the same as --headless instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption bag(QStringLiteral("bag"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption design(QStringLiteral("design-mode"));
    const QCommandLineOption printer(QStringLiteral("printer"), QString(), QStringLiteral("pdf:FILE"));
    const QCommandLineOption load(QStringLiteral("load"), QString(), QStringLiteral("DOCID[:PAGE]"));
    const QCommandLineOption size(QStringLiteral("size"), QString(), QStringLiteral("WIDTHxHEIGHT"));
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption snapshot(QStringLiteral("snapshot"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption automation(QStringLiteral("automation"));
    const QCommandLineOption typelib(QStringLiteral("typelib"));
    const QCommandLineOption help(QStringList {QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({bag, design, printer, load, size, headless, snapshot, automation, typelib, help, version});
    // parse() reports a bad option through its result, whereas process() would print a message and
    // end the program itself.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    // Tested before the values are checked, so --help works even beside a malformed --size.
    if (parser.isSet(help)) {
        helpShown = true;
        return std::nullopt;
    }

    ViewerOptions o;
    // value() is empty for an option that was not given, so an empty path stands for "not asked
    // for".
    o.bagPath = parser.value(bag);
    o.designMode = parser.isSet(design);
    o.headless = parser.isSet(headless);
    o.snapshotPath = parser.value(snapshot);
    o.automation = parser.isSet(automation);
    o.typelib = parser.isSet(typelib);
    o.version = parser.isSet(version);
    if (parser.isSet(printer)) {
        const QString value = parser.value(printer);
        // A size of 4 means that "pdf:" stands alone, without a file name.
        if (!value.startsWith(QLatin1String("pdf:")) || value.size() == 4) {
            error = QStringLiteral("--printer takes pdf:FILE, not '%1'").arg(value);
            return std::nullopt;
        }
        o.printerPdf = value.mid(4);
    }
    if (parser.isSet(size)) {
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        bool okW = false;
        bool okH = false;
        // value() gives an empty string for a missing part, so "800" fails the conversion instead
        // of reading past the list. "800x600x2" converts but is refused for its three parts.
        const int w = parts.value(0).toInt(&okW);
        const int h = parts.value(1).toInt(&okH);
        if (parts.size() != 2 || !okW || !okH || w < 1 || h < 1 || w > 20000 || h > 20000) {
            error = QStringLiteral("--size takes WIDTHxHEIGHT in pixels, not '%1'").arg(parser.value(size));
            return std::nullopt;
        }
        o.windowSize = QSize(w, h);
        o.windowSizeGiven = true;
    }
    if (parser.isSet(load)) {
        const QString value = parser.value(load);
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        try {
            // "12:3" gives document 12 and page 3; "12" has no colon and leaves the page at its
            // default of 1. A failed conversion throws and is turned into the error text below.
            o.loadDocID = conv::toInt32(colon < 0 ? value : value.left(colon));
            if (colon >= 0)
                o.loadPage = conv::toInt16(value.mid(colon + 1));
        } catch (const PlatformError &e) {
            error = QStringLiteral("--load takes DOCID[:PAGE], not '%1': %2").arg(value, e.description());
            return std::nullopt;
        }
    }
    // Checked after the parser has seen the whole line, so the order of the two options does not
    // matter.
    if (!o.snapshotPath.isEmpty() && !o.headless) {
        error = QStringLiteral("--snapshot needs --headless");
        return std::nullopt;
    }
    for (const QString &arg : parser.positionalArguments()) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Catches both a missing sign (-1) and an empty name, as in "=5" (0).
        if (eq <= 0) {
            error = QStringLiteral("'%1' is neither an option nor PROPERTY=VALUE").arg(arg);
            return std::nullopt;
        }
        // Only the first sign splits, so "A=b=c" gives the name A and the value "b=c", and "A="
        // gives an empty value.
        o.puts.append({arg.left(eq), arg.mid(eq + 1)});
    }
    return o;
}

} // namespace scrivio
