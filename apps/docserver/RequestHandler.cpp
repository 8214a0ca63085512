/*
 * Answers one viewer request from its raw query text. handle() runs the steps in a fixed order:
 * decodeQuery() makes text of the bytes, parse() recognises the request and finds the key and
 * delimiter it was written with, answerRequest() builds the answer, and the outcome is logged. The
 * Request carries that key and delimiter along, so that errors too are written in a form the
 * viewer can read. The accepted keys and delimiters are collected once in the constructor, and
 * parse() only reads them.
 */
#include "RequestHandler.h"

#include "Windows1252.h"
#include "clsRC4.h"

#include <QStringDecoder>

#include <optional>

namespace scrivio
{
namespace
{

    const QString kSource = QStringLiteral("DocServer");

    bool isHexText(const QString &text)
    {
        if (text.isEmpty() || text.size() % 2 != 0)
            return false;
        for (QChar c : text) {
            const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
            if (!hex)
                return false;
        }
        return true;
    }

    // A document or page number as the viewer writes it: decimal digits only, within [1, max].
    // Anything else ("../1", " 12", "1e3", "-4", "12abc") is refused, so no other text ever reaches
    // a file name.
    std::optional<qint64> strictNumber(const QString &text, qint64 max)
    {
        // At most ten digits are let through, so n cannot overflow before it is compared with max.
        if (text.isEmpty() || text.size() > 10)
            return std::nullopt;
        qint64 n = 0;
        for (QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            n = n * 10 + (c.unicode() - u'0');
        }
        if (n < 1 || n > max)
            return std::nullopt;
        return n;
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Name and value of a property item CP'name'='value' read as the viewer reads it: the name ends
    // before the character in front of the first "=", the value runs from the second character after
    // it up to the last character. Nothing for an item the viewer would not apply.
    std::optional<std::pair<QString, QString>> propertyItem(const QString &item)
    {
        // For CP'Delimiter'=';' the "=" is at position 14 counted from 1, so the name is the 9
        // characters from index 3 and the value the 1 character from index 15. The checks below
        // refuse an item without "=" or too short for its quotes; a negative length would make
        // mid() return the whole rest instead.
        if (item.left(3).toUpper() != QLatin1String("CP'"))
            return std::nullopt;
        const qsizetype p = item.indexOf(QLatin1Char('=')) + 1; // position from 1
        if (p < 1 || p - 5 < 0 || item.size() - p - 2 < 0)
            return std::nullopt;
        return std::make_pair(item.mid(3, p - 5), item.mid(p + 1, item.size() - p - 2));
    }

} // namespace

// What parse() found out about a request. Without a kind no fault rule is consulted and the answer
// is an ER. With a kind, problem may still be set, for example for a bad page number; the log then
// names the kind all the same.
struct RequestHandler::Request {
    std::optional<RequestKind> kind;
    QString logKind = QStringLiteral("BAD");
    qint32 docId = 0;
    qint16 page = 0;
    QString key; // the key the answer is enciphered with
    QChar delimiter; // the delimiter the answer is joined with
    qint32 problemNumber = 0;
    QString problem; // when set, the answer is an ER with this text
};

RequestHandler::RequestHandler(const ServerOptions &options)
    : mOptions(options)
    , mStore(options.docsDir)
    , mFaults(options.faults)
{
    // The configured key and delimiter come first and stay accepted. The property items sent with
    // the answers can announce others to the viewer, so those are collected too; otherwise a
    // request written with an announced key or delimiter could not be read.
    mKeys << mOptions.key;
    mDelimiters << mOptions.delimiter;
    for (const QStringList *items : {&mOptions.icItems, &mOptions.pcItems}) {
        for (const QString &item : *items) {
            const auto property = propertyItem(item);
            if (!property)
                continue;
            const QString name = property->first.toUpper();
            if (name == QLatin1String("PUBLICKEY") && !property->second.isEmpty() && !mKeys.contains(property->second))
                mKeys << property->second;
            const QString trimmed = property->second.trimmed();
            // Only the first character of the trimmed value counts as the delimiter, whereas a key
            // above is taken untrimmed.
            if (name == QLatin1String("DELIMITER") && !trimmed.isEmpty() && !mDelimiters.contains(trimmed.at(0)))
                mDelimiters << trimmed.at(0);
        }
    }
}

QString RequestHandler::decodeQuery(const QByteArray &rawQuery)
{
    QByteArray bytes;
    bytes.reserve(rawQuery.size());
    for (qsizetype i = 0; i < rawQuery.size(); ++i) {
        // An escape needs two hex digits after the percent sign: %41 becomes 4 * 16 + 1 = 65, the
        // letter A. An incomplete or wrong one such as %4 at the end or %zz stays as it stands,
        // and so does a plus sign.
        if (rawQuery[i] == '%' && i + 2 < rawQuery.size() && hexValue(rawQuery[i + 1]) >= 0
            && hexValue(rawQuery[i + 2]) >= 0) {
            bytes.append(char(hexValue(rawQuery[i + 1]) * 16 + hexValue(rawQuery[i + 2])));
            i += 2;
        } else {
            bytes.append(rawQuery[i]);
        }
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. A lone byte E4, for example, is no valid UTF-8, so the whole text is read as
    // Windows-1252, where it is ä.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding takes place in this conversion to QString, so hasError() tells something only
    // after it.
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return Windows1252::toText(bytes);
}

RequestHandler::Request RequestHandler::parse(const QString &text) const
{
    // Until the request shows which key and delimiter it uses, an answer goes out with the
    // configured ones.
    Request r;
    r.key = mOptions.key;
    r.delimiter = mOptions.delimiter;
    r.problemNumber = kErrBadRequest;
    clsRC4 rc4;

    // The initial contact carries its delimiter in clear, so a viewer set to another delimiter
    // is told so in an answer it can read (its own delimiter, its own key).
    if (text.size() > 2 && text.startsWith(QLatin1String("IC")) && !isHexText(text.mid(2, 2))) {
        // The kind is set before the fields are checked, so that a damaged initial contact is
        // still logged as IC and still meets the fault rules for it.
        r.kind = RequestKind::InitialContact;
        r.logKind = QStringLiteral("IC");
        r.delimiter = text.at(2);
        // The three fields are IC with nothing else, the key in hex and the enciphered part. The
        // character right after IC is taken as the delimiter, whatever it is.
        const QStringList fields = text.split(r.delimiter);
        if (fields.size() != 3 || !isHexText(fields[1]) || !isHexText(fields[2])) {
            r.problem = QStringLiteral("The initial contact cannot be read.");
            return r;
        }
        if (!mDelimiters.contains(r.delimiter)) {
            // The key comes from the request itself, as it has not been compared with the accepted
            // keys yet.
            r.key = rc4.DeHex(fields[1]);
            r.problem = QStringLiteral("The delimiter of the initial contact is not the server's.");
            return r;
        }
        // Upper case on this side makes the digits 4a and 4A stand for the same key.
        const QString upperHexKey = fields[1].toUpper();
        for (const QString &key : mKeys) {
            if (rc4.EnHex(key) == upperHexKey) {
                r.key = key;
                // Only the number of fields is checked, as a sign that the deciphering worked;
                // their contents are not looked at. A wrong number is reported under the accepted
                // key.
                const QStringList plain = rc4.DecryptString(fields[2], key, true).split(r.delimiter);
                if (plain.size() != 6)
                    r.problem = QStringLiteral("The initial contact cannot be read.");
                return r;
            }
        }
        // The viewer can only read an answer under its own key, which it has just sent.
        r.key = rc4.DeHex(fields[1]);
        r.problemNumber = kErrKeyRefused;
        r.problem = QStringLiteral("The key of the initial contact is not accepted.");
        return r;
    }

    r.problem = QStringLiteral("The request cannot be read.");
    if (!isHexText(text))
        return r;
    // These requests do not say which key or delimiter they use, so each pair is tried until the
    // plain text has the shape of a PC or GP request. The first pair that fits is also used for
    // the answer. If none fits, the problem set above stands and the kind stays empty.
    for (const QString &key : mKeys) {
        const QString plain = rc4.DecryptString(text, key, true);
        for (QChar d : mDelimiters) {
            // PC has four fields and GP five, or six when the last is 1. The document number is in
            // f[3] and the page number in f[4]; f[1] and f[2] are not examined.
            const QStringList f = plain.split(d);
            const bool pc = f.size() == 4 && f[0] == QLatin1String("PC");
            const bool gp
                = (f.size() == 5 || (f.size() == 6 && f[5] == QLatin1String("1"))) && f[0] == QLatin1String("GP");
            if (!pc && !gp)
                continue;
            r.key = key;
            r.delimiter = d;
            r.kind = pc ? RequestKind::PageCount : RequestKind::GetPage;
            r.logKind = pc ? QStringLiteral("PC") : QStringLiteral("GP");
            r.problem.clear();
            // On a bad document number docId stays 0, which no rule for a document can match
            // because those begin at 1; a rule for every request still applies. On a bad page
            // number docId is already set, so a rule for the whole document applies as well.
            const auto doc = strictNumber(f[3], 0x7FFFFFFF);
            if (!doc) {
                r.problem = QStringLiteral("The document number is not valid.");
                return r;
            }
            r.docId = qint32(*doc);
            if (gp) {
                const auto page = strictNumber(f[4], 0x7FFF);
                if (!page) {
                    r.problem = QStringLiteral("The page number is not valid.");
                    return r;
                }
                r.page = qint16(*page);
            }
            return r;
        }
    }
    return r;
}

// Joins the fields with the request's delimiter and enciphers the result with the request's key.
// With the delimiter ; a count of 5 starts as PC;OK;5. The summary is left for the caller to set.
RequestHandler::Answer RequestHandler::textAnswer(const Request &request, const QStringList &fields) const
{
    clsRC4 rc4;
    Answer answer;
    answer.body = Windows1252::fromText(rc4.EncryptString(fields.join(request.delimiter), request.key, true));
    return answer;
}

QStringList RequestHandler::readableItems(const Request &request, const QStringList &items)
{
    // An item holding the answer's own delimiter would be split apart by the viewer; such an item
    // is one that announced this very delimiter (or is unreadable anyway), so it is left out.
    QStringList readable;
    for (const QString &item : items) {
        if (!item.contains(request.delimiter))
            readable << item;
    }
    return readable;
}

// An ER answer has four fields: ER, the number, the source and the text. The log summary holds
// only the number, such as ER: followed by its digits.
RequestHandler::Answer RequestHandler::serverError(const Request &request, qint32 number, const QString &text) const
{
    Answer answer = textAnswer(request, {QStringLiteral("ER"), QString::number(number), kSource, text});
    answer.summary = QStringLiteral("ER:") + QString::number(number);
    return answer;
}

// Fault rules come before everything else, even before a problem found by parse() and before the
// store is asked. A fault can therefore hit a document that does not exist, and a counted rule is
// used up by such a request too.
RequestHandler::Answer RequestHandler::answerRequest(Request &r)
{
    int delayMs = 0;
    if (r.kind) {
        const FaultPlan::Decision decision = mFaults.decide(*r.kind, r.docId, r.page);
        delayMs = decision.delayMs;
        if (decision.answer) {
            Answer answer;
            const QString what = r.kind == RequestKind::InitialContact ? QStringLiteral("the initial contact")
                : r.kind == RequestKind::PageCount                     ? QStringLiteral("document %1").arg(r.docId)
                                                   : QStringLiteral("page %1 of document %2").arg(r.page).arg(r.docId);
            switch (*decision.answer) {
            case FaultRule::Action::ServerError:
                answer
                    = serverError(r, kErrServerFault, QStringLiteral("The server failed to answer for %1.").arg(what));
                break;
            case FaultRule::Action::Special:
                answer = serverError(r, kErrWithdrawn, QStringLiteral("The document has been withdrawn."));
                break;
            case FaultRule::Action::ErrorText:
                // Unlike an ER, this text is sent in clear and without fields, so it does not have
                // the form of a regular answer.
                answer.body = Windows1252::fromText(
                    QStringLiteral("Internal server error: %1 could not be delivered.").arg(what));
                answer.summary = QStringLiteral("ERRTEXT");
                break;
            case FaultRule::Action::Empty:
                answer.kind = Answer::Kind::Empty;
                answer.summary = QStringLiteral("EMPTY");
                break;
            case FaultRule::Action::Drop:
                answer.kind = Answer::Kind::Drop;
                answer.summary = QStringLiteral("DROP");
                break;
            // decide() puts a delay into delayMs and never into answer, so this case is here only
            // to keep the switch complete.
            case FaultRule::Action::Delay:
                break;
            }
            // A delay and another fault can be chosen together. The time is only passed on with
            // the answer; nothing waits here.
            answer.delayMs = delayMs;
            return answer;
        }
    }

    Answer answer;
    if (!r.problem.isEmpty()) {
        answer = serverError(r, r.problemNumber, r.problem);
    } else if (r.kind == RequestKind::InitialContact) {
        answer = textAnswer(
            r, QStringList {QStringLiteral("IC"), QStringLiteral("OK")} + readableItems(r, mOptions.icItems));
        answer.summary = QStringLiteral("IC-OK");
    } else if (r.kind == RequestKind::PageCount) {
        const std::optional<int> count = mStore.pageCount(r.docId);
        // Pages are counted from 1 up to the first gap, so a folder holding only 2.tif counts 0
        // and is reported like a missing document.
        if (!count || *count == 0) {
            answer = serverError(r, kErrNoDocument, QStringLiteral("There is no document %1.").arg(r.docId));
        } else {
            answer = textAnswer(r,
                QStringList {QStringLiteral("PC"), QStringLiteral("OK"), QString::number(*count)}
                    + readableItems(r, mOptions.pcItems));
            answer.summary = QStringLiteral("PC-OK");
        }
    } else {
        DocumentStore::Page page = mStore.page(r.docId, r.page);
        switch (page.status) {
        case DocumentStore::PageStatus::NoDocument:
            answer = serverError(r, kErrNoDocument, QStringLiteral("There is no document %1.").arg(r.docId));
            break;
        case DocumentStore::PageStatus::NoPage:
            answer = serverError(r, kErrNoPage, QStringLiteral("Document %1 has no page %2.").arg(r.docId).arg(r.page));
            break;
        case DocumentStore::PageStatus::Unreadable:
            answer = serverError(r,
                kErrUnreadablePage,
                QStringLiteral("Page %1 of document %2 cannot be read.").arg(r.page).arg(r.docId));
            break;
        case DocumentStore::PageStatus::Ok:
            // The payload rule, the same operation the viewer undoes; applied as the page is sent.
            page.source.reverseLeadingBytes(mOptions.encBytes);
            // A page is not joined or enciphered like the text answers. Its source is moved into
            // the answer, which then owns the open file until the bytes have been sent.
            answer.kind = Answer::Kind::Page;
            answer.page = std::move(page.source);
            answer.contentType = "application/octet-stream";
            answer.summary = QStringLiteral("PAGE");
            break;
        }
    }
    answer.delayMs = delayMs;
    return answer;
}

RequestHandler::Answer RequestHandler::handle(const QByteArray &rawQuery)
{
    Request request = parse(decodeQuery(rawQuery));
    Answer answer = answerRequest(request);
    // The bytes of a page are in its source and not in body, so the size has to be taken from
    // there. For a text answer it is the length after enciphering.
    const qint64 bytes = answer.kind == Answer::Kind::Page ? answer.page.size() : answer.body.size();
    // The entry is written before the answer is returned, so it records what was decided, not
    // whether the sending succeeded or a delay has passed.
    mLog.write({request.logKind, request.docId, request.page, answer.summary, bytes});
    return answer;
}

void RequestHandler::logNotFound()
{
    // Nothing is parsed for such a request, so document and page are logged as 0 and no fault rule
    // loses a count.
    mLog.write({QStringLiteral("BAD"), 0, 0, QStringLiteral("NOT-FOUND"), 0});
}

} // namespace scrivio
