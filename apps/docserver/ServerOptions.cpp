/*
 * Turns the command line into the fields of a ServerOptions and supplies the usage text. parse
 * goes through the arguments once from left to right, splits off or fetches a switch's value and
 * stores it at once; a last test after the loop looks at the switches together. It stops at the
 * first argument it cannot use, so after false the fields set so far keep their new values.
 * Nothing ties the usage text to the parser, so a new switch has to be entered in both.
 */
#include "ServerOptions.h"

#include "Windows1252.h"

#include <map>

namespace scrivio
{
namespace
{

    // Compares with the ASCII ranges because QChar::isDigit would also accept the decimal digits
    // of other scripts.
    bool isHexDigit(QChar c)
    {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    }

    // Whole text as a signed 32-bit decimal number.
    bool parseInt32(const QString &text, qint32 *value)
    {
        // Converting to 64 bits first lets the range test see a number that does not fit:
        // 2147483648 converts, then fails the upper bound. Qt's conversion ignores white space
        // around the number, so the comparison with the trimmed text is what refuses " 5". *value
        // is written only on success.
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok || n < -2147483648LL || n > 2147483647LL || text.trimmed() != text)
            return false;
        *value = qint32(n);
        return true;
    }

} // namespace

// A switch given twice overwrites its earlier value, except that the faults and the two item lists
// grow with each use. error is written without a test, so it must point to a string.
bool ServerOptions::parse(const QStringList &arguments, QString *error)
{
    static const std::map<QString, FaultRule::Action> faultSwitches = {
        {QStringLiteral("--fault-error"), FaultRule::Action::ServerError},
        {QStringLiteral("--fault-special"), FaultRule::Action::Special},
        {QStringLiteral("--fault-errtext"), FaultRule::Action::ErrorText},
        {QStringLiteral("--fault-empty"), FaultRule::Action::Empty},
        {QStringLiteral("--fault-delay"), FaultRule::Action::Delay},
        {QStringLiteral("--fault-drop"), FaultRule::Action::Drop},
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool hasValue = false;
        // Only the first = splits, so a value may hold more of them: --ic-item=CP'PrintFee'='0.50'
        // gives the name --ic-item and the value CP'PrintFee'='0.50'. With eq > 2 the name keeps
        // at least one character after the dashes; --=x stays whole and is refused as unknown.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 2) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            hasValue = true;
        }
        // The loop goes on after this flag, so a bad argument further along still makes parse
        // fail.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (name == QLatin1String("--version")) {
            version = true;
            continue;
        }
        // These names must match the branches below. A name listed without a branch would be
        // accepted and its value dropped; a branch whose name is not listed would never be
        // reached, as the test below refuses it first.
        static const QStringList withValue = {QStringLiteral("--docs"),
            QStringLiteral("--listen"),
            QStringLiteral("--key"),
            QStringLiteral("--delimiter"),
            QStringLiteral("--enc-bytes"),
            QStringLiteral("--ic-item"),
            QStringLiteral("--pc-item"),
            QStringLiteral("--log"),
            QStringLiteral("--make-samples")};
        const auto fault = faultSwitches.find(name);
        if (!withValue.contains(name) && fault == faultSwitches.end()) {
            *error = QStringLiteral("unknown argument '%1' (see --help)").arg(arguments[i]);
            return false;
        }
        // hasValue decides, not an empty value: --log= passes on an empty text and takes nothing
        // from the list. Otherwise the next argument is taken whatever it looks like, so --docs
        // --log sets docsDir to --log, and ++i keeps the loop from reading it again as a switch.
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            value = arguments[++i];
        }
        if (fault != faultSwitches.end()) {
            QString why;
            const std::optional<FaultRule> rule = FaultRule::parse(fault->second, value, &why);
            if (!rule) {
                *error = name + QStringLiteral(": ") + why;
                return false;
            }
            faults.push_back(*rule);
        } else if (name == QLatin1String("--docs")) {
            docsDir = value;
        } else if (name == QLatin1String("--listen")) {
            // The last colon separates the port, as an IPv6 host holds colons itself: [::1]:8080
            // gives port 8080 and host [::1], which loses its brackets below. Without a colon p is
            // -1 and ok stays false; a colon at position 0 means an empty host and is refused too.
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const int p = colon < 0 ? -1 : value.mid(colon + 1).toInt(&ok);
            if (colon <= 0 || !ok || p < 0 || p > 65535) {
                *error = QStringLiteral("--listen takes HOST:PORT, for example 127.0.0.1:0");
                return false;
            }
            host = value.left(colon);
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            port = p;
        } else if (name == QLatin1String("--key")) {
            // A character the code page lacks does not survive the round trip unchanged, so the
            // comparison refuses a key that cannot be written in single bytes.
            if (value.isEmpty() || Windows1252::toText(Windows1252::fromText(value)) != value) {
                *error = QStringLiteral("--key must be a non-empty text of the single-byte code page");
                return false;
            }
            key = value;
        } else if (name == QLatin1String("--delimiter")) {
            // A value of any length but one becomes the null character, which mappable then
            // refuses, so one message serves all cases. The limit 0x21 keeps out the blank (0x20)
            // and the control characters below it.
            const QChar c = value.size() == 1 ? value.at(0) : QChar();
            const bool mappable = !c.isNull() && Windows1252::toChar(Windows1252::fromChar(c)) == c;
            if (!mappable || c.unicode() < 0x21 || isHexDigit(c) || c == QLatin1Char('%') || c == QLatin1Char('#')) {
                *error = QStringLiteral(
                    "--delimiter must be one character of the single-byte code page other than a hex digit, "
                    "a blank, %, # or a control character");
                return false;
            }
            delimiter = c;
        } else if (name == QLatin1String("--enc-bytes")) {
            if (!parseInt32(value, &encBytes)) {
                *error = QStringLiteral("--enc-bytes takes a whole number (-1 for the whole file)");
                return false;
            }
        } else if (name == QLatin1String("--ic-item")) {
            icItems << value;
        } else if (name == QLatin1String("--pc-item")) {
            pcItems << value;
        } else if (name == QLatin1String("--log")) {
            logFile = value;
        } else if (name == QLatin1String("--make-samples")) {
            makeSamplesDir = value;
        }
    }
    // This can be judged only after the loop, since switches may come in any order. An empty
    // value, as in --docs=, counts as not given.
    if (!help && !version && docsDir.isEmpty() && makeSamplesDir.isEmpty()) {
        *error = QStringLiteral("--docs DIR is required (or --make-samples DIR; see --help)");
        return false;
    }
    return true;
}

QString ServerOptions::helpText()
{
    // The raw literal is returned as typed, line breaks and indentation included. It ends at the
    // first closing parenthesis followed by a double quote, so the text must not contain that
    // pair. The defaults it quotes, such as 1640, are typed again here and do not follow the
    // constants in the header.
    return QStringLiteral(
        R"(Usage: scrivio-docserver --docs DIR [options] [fault switches]
       scrivio-docserver --make-samples DIR [--docs DIR ...]

Serves the documents of DIR to the viewer over HTTP/1.1 at GET /engine?<request>, in the
viewer's wire format (initial contact, page count, get page). The first line on standard
output is "READY http://HOST:PORT/engine" once the server accepts connections. SIGINT or
SIGTERM stop it.

Documents:
  DIR/<DocID>/             a folder of page files named by page number: 1.tif, 2.png,
                           3.jpg, ... (any image format); the page count is the number of
                           pages 1, 2, 3, ... present without a gap
  DIR/<DocID>.tif          a multi-page TIFF; page N is served as a single-page TIFF with
                           the page's own compression
  DocIDs are positive 32-bit numbers, pages positive 16-bit numbers; nothing outside DIR
  is ever read. Keep page files at 3072 bytes or more: the viewer takes a smaller page
  answer for a text answer.

Options:
  --docs DIR               folder of the documents to serve
  --listen HOST:PORT       address to listen on (default 127.0.0.1:0, a free port;
                           IPv6 as [::1]:PORT)
  --key TEXT               key text of the wire format (default "HokdOrvaler pQuib");
                           an initial contact with another key gets an ER answer
  --delimiter CHAR         field delimiter (default U+00B7, the middle dot); requests may
                           carry it raw, as %B7 or as UTF-8 %C2%B7
  --enc-bytes N            leading bytes of each page file stored reversed (default 1640;
                           -1 = the whole file; 0 = none)
  --ic-item ITEM           a property item appended to the initial-contact answer, as it
                           goes into the field, e.g. "CP'PrintFee'='0.50'" (repeatable)
  --pc-item ITEM           a property item appended to every page-count answer (repeatable)
                           Items that set PublicKey or Delimiter are honoured: later
                           requests under the announced key or delimiter are understood.
                           An item that holds the delimiter of the request being answered
                           is left out of that answer (the viewer could not read it).
  --log FILE               append one line per request: time (UTC), kind (IC, PC, GP or
                           BAD), DocID, page ("-" when none), answer kind (IC-OK, PC-OK,
                           PAGE, ER:<number>, ERRTEXT, EMPTY, DROP, NOT-FOUND), bytes sent
  --make-samples DIR       write the sample documents into DIR and exit (or serve them
                           when --docs is given too): 4711 (5 G4 TIFF pages), 4712 (mixed:
                           G4 TIFF, colour JPEG letterhead, PNG, landscape TIFF), 4713 (120
                           G4 TIFF pages) and 4714.tif (a 4-page multi-page TIFF)
  --version                print the program's name and version and exit
  --help                   this text

Fault switches (repeatable; the first matching switch of each sort applies):
  TARGET is ic (the initial contact), * (every request), DOC (the page count and every
  page of DOC), DOC:pc (only the page count of DOC) or DOC:PAGE (only that page),
  optionally followed by @COUNT: only the first COUNT matching requests fail.
  --fault-error TARGET     ER answer with server error -2147218974 (a server failure)
  --fault-special TARGET   ER answer with server error -2147218952 (the viewer clears
                           itself after showing it)
  --fault-errtext TARGET   a short plain text (not enciphered) holding "err"
  --fault-empty TARGET     an answer with an empty body
  --fault-delay MS[:TARGET]  wait MS milliseconds before answering (default target *);
                           combines with the other faults
  --fault-drop TARGET      close the connection without any answer

Server errors (ER answers: ER, number, source, text):
  -2147219003  the key of the initial contact is not accepted
  -2147219002  the request cannot be read
  -2147218993  no such page
  -2147218992  the page file cannot be read
  -2147218974  server failure (--fault-error)
  -2147218952  no such document, or document withdrawn (--fault-special): the viewer shows
               the message once and clears itself
)");
}

} // namespace scrivio
