/*
 * Builds enciphered request texts for a server, turns the server's deciphered answers into Qt
 * signals, and reverses byte arrays in place. The request builders check key and delimiter, join
 * the fields, encipher them and fill the out-arguments last. ProcessResponse deciphers and splits
 * an answer, then hands it to a handler chosen by its kind; the IC and PC handlers first pass
 * their trailing items through ProcessCP. Nearly every step runs inside a StepRunner bound to the
 * shared error object, so a thrown PlatformError comes back to the caller as a number.
 */
#include "cClientHandlers.h"

#include "Conversions.h"
#include "PlatformError.h"
#include "StepRunner.h"
#include "cErrObject.h"
#include "clsRC4.h"

#include <algorithm>

namespace scrivio
{
namespace
{

    const QString kPrefix = QStringLiteral("cClientHandlers.");

    PlatformError invalidKey()
    {
        return PlatformError(cClientHandlers::kInvalidPublicKeyLength, QStringLiteral("Invalid public key length."));
    }

    PlatformError invalidDelimiter()
    {
        return PlatformError(cClientHandlers::kInvalidDelimiterLength, QStringLiteral("Invalid delimiter length."));
    }

    PlatformError invalidResponse()
    {
        return PlatformError(
            cClientHandlers::kInvalidResponse, QStringLiteral("The server has returned an invalid response."));
    }

    // Field i of an answer; a missing one is a subscript error, as indexing the field array would be.
    const QString &field(const QStringList &fields, qsizetype i)
    {
        // QStringList::at requires a valid index, so a short answer has to be caught here; the
        // throw lets the enclosing StepRunner record it.
        if (i < 0 || i >= fields.size())
            throw PlatformError::standard(err::kSubscript);
        return fields.at(i);
    }

    // A version field read as a number and written back as a whole decimal number.
    QString versionNumber(const QString &text)
    {
        // Going through a whole number means the request carries no leading zeros, blanks or
        // fraction from the caller's text.
        return QString::number(conv::toInt32(conv::readNumber(text)));
    }

} // namespace

cClientHandlers::cClientHandlers(QObject *parent)
    : QObject(parent)
{
}

// Defined here, where clsRC4 is a complete type: the header only forward-declares it, and the
// unique_ptr member needs the full type to delete its cipher.
cClientHandlers::~cClientHandlers() = default;

void cClientHandlers::setERRR(cErrObject *errors)
{
    mErrors.set(errors);
}

cErrObject *cClientHandlers::ERRR()
{
    // Callers in this class dereference the result without a test, so it must never be null.
    return mErrors.get();
}

qint32 cClientHandlers::BuildReqIC(const QString &delimiter,
    const QString &key,
    const QString &login,
    const QString &machine,
    const QString &title,
    const QString &major,
    const QString &minor,
    const QString &revision,
    QString &request,
    QString &requestId)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("BuildRequestID"), StepRunner::Box::Status);
    run([&] {
        // The key is tested before the delimiter here, the reverse of BuildReqPC and BuildReqGP,
        // so when both are bad the recorded number differs between the builders.
        if (key.isEmpty())
            throw invalidKey();
        if (delimiter.size() != 1)
            throw invalidDelimiter();
        const QString &d = delimiter;
        const QString plain = login + d + machine + d + title + d + versionNumber(major) + d + versionNumber(minor) + d
            + versionNumber(revision);
        clsRC4 rc4;
        // With key "AB" and delimiter "|", the request begins "IC|4142|" and the enciphered hex
        // follows.
        const QString hexKey = rc4.EnHex(key);
        const QString text = QStringLiteral("IC") + d + hexKey + d + rc4.EncryptString(plain, key, true);
        // Assigned only after every step that can throw; moving it up would let a failure leave a
        // half-updated pair of out-arguments.
        request = text;
        requestId = QStringLiteral("IC");
    });
    return run.result();
}

qint32 cClientHandlers::BuildReqPC(const QString &delimiter,
    const QString &key,
    const QString &login,
    const QString &machine,
    qint32 DocID,
    QString &request,
    QString &requestId)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("BuildReqPC"), StepRunner::Box::Status);
    run([&] {
        if (delimiter.isEmpty())
            throw invalidDelimiter();
        if (key.isEmpty())
            throw invalidKey();
        const QString &d = delimiter;
        const QString doc = QString::number(DocID);
        const QString plain = QStringLiteral("PC") + d + login + d + machine + d + doc;
        clsRC4 rc4;
        const QString text = rc4.EncryptString(plain, key, true);
        request = text;
        // With delimiter "|" and DocID 12 the id is "PC|12".
        requestId = QStringLiteral("PC") + d + doc;
    });
    return run.result();
}

qint32 cClientHandlers::BuildReqGP(const QString &delimiter,
    const QString &key,
    const QString &login,
    const QString &machine,
    qint32 DocID,
    qint16 page,
    QString &request,
    QString &requestId,
    bool NoR)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("BuildReqGP"), StepRunner::Box::Status);
    run([&] {
        if (delimiter.isEmpty())
            throw invalidDelimiter();
        if (key.isEmpty())
            throw invalidKey();
        const QString &d = delimiter;
        const QString doc = QString::number(DocID);
        const QString pageText = QString::number(page);
        QString plain = QStringLiteral("GP") + d + login + d + machine + d + doc + d + pageText;
        // When NoR is false the field is left out altogether rather than sent as "0", so the text
        // has five fields or six.
        if (NoR)
            plain += d + QStringLiteral("1");
        // Created by the first page request that passes both checks and kept for later ones. Reuse
        // carries no stream position over, because each clsRC4 call starts the key stream anew.
        if (!mPageCipher)
            mPageCipher = std::make_unique<clsRC4>();
        const QString text = mPageCipher->EncryptString(plain, key, true);
        request = text;
        // NoR is not part of the id: page 3 of document 12 gives "GP|12|3" with or without it.
        requestId = QStringLiteral("GP") + d + doc + d + pageText;
    });
    return run.result();
}

qint32 cClientHandlers::ProcessResponse(
    const QString &delimiter, const QString &key, const QString &response, const QString &expectedType)
{
    // Copies: a handler of the signals raised below may change the texts the caller passed.
    const QString received = response;
    const QString kindWanted = expectedType;
    qint32 result = 0;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("ProcessResponse"), StepRunner::Box::Status);
    run([&] {
        if (received.isEmpty())
            throw PlatformError(kNoResponse, QStringLiteral("No response to process."));
        if (key.isEmpty())
            throw invalidKey();
        if (delimiter.size() != 1)
            throw invalidDelimiter();
        QString plain;
        {
            clsRC4 rc4;
            plain = rc4.DecryptString(received, key, true);
        }
        // Empty parts are kept because the handlers address fields by position: "ER|5||x" must
        // give four fields, with an empty third one.
        const QStringList fields = plain.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
        // This applies to page answers too, although DoGetPage does not use the split fields.
        if (fields.size() < 2)
            throw invalidResponse();
        // An expected type is compared as given, so "ic" reaches no handler and returns 0 without
        // a signal. It also outranks the answer's own kind: an ER answer with "PC" expected goes
        // to DoPageCount, which records kInvalidResponse.
        const QString kind = kindWanted.isEmpty() ? fields.at(0).toUpper() : kindWanted;
        if (kind == QLatin1String("IC"))
            result = DoInitialContact(fields);
        else if (kind == QLatin1String("PC"))
            result = DoPageCount(fields);
        else if (kind == QLatin1String("GP"))
            result = DoGetPage(received);
        else if (kind == QLatin1String("ER"))
            result = DoServerError(fields);
        else
            result = 0;
    });
    // The handlers for IC, PC and GP record their own errors and return the number instead of
    // throwing, so it has to be passed on when this run itself did not fail.
    return run.ended() ? run.result() : result;
}

qint32 cClientHandlers::DoInitialContact(const QStringList &fields)
{
    qint32 result = 0;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("DoInitialContact"), StepRunner::Box::Status);
    run([&] {
        if (field(fields, 0) != QLatin1String("IC") || field(fields, 1) != QLatin1String("OK"))
            throw invalidResponse();
        for (qsizetype i = 2; i < fields.size(); ++i) {
            result = ProcessCP(fields.at(i));
            // This leaves only the lambda; the item's error number is returned below.
            // InitialContact is then not raised, but PropertyChanged signals for earlier items
            // have already gone out.
            if (result != 0)
                return;
        }
        Q_EMIT InitialContact(true);
    });
    return run.ended() ? run.result() : result;
}

qint32 cClientHandlers::DoPageCount(const QStringList &fields)
{
    qint32 result = 0;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("DoPageCount"), StepRunner::Box::Status);
    run([&] {
        if (field(fields, 0) != QLatin1String("PC") || field(fields, 1) != QLatin1String("OK"))
            throw invalidResponse();
        // Converted before the items are applied, so a conversion that throws does so before any
        // property is announced.
        const qint16 count = fields.size() > 2 ? conv::toInt16(fields.at(2)) : qint16(0);
        for (qsizetype i = 3; i < fields.size(); ++i) {
            result = ProcessCP(fields.at(i));
            if (result != 0)
                return;
        }
        Q_EMIT PageCount(count);
    });
    return run.ended() ? run.result() : result;
}

// The text goes out still enciphered and in hex, so the receiver has to decipher it;
// ProcessResponse deciphers only to check the answer and find its kind.
qint32 cClientHandlers::DoGetPage(const QString &response)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("DoGetPage"), StepRunner::Box::Status);
    run([&] { Q_EMIT GetPage(response); });
    return run.result();
}

qint32 cClientHandlers::DoServerError(const QStringList &fields)
{
    // No handler of its own: a malformed ER answer is recorded by the caller.
    const qint32 number = conv::toInt32(field(fields, 1));
    // All fields are read before the signal, so an answer with fewer than four raises none. The
    // references point into ProcessResponse's local list, which outlives the emit.
    const QString &text1 = field(fields, 2);
    const QString &text2 = field(fields, 3);
    Q_EMIT ServerErrorReport(number, text1, text2);
    return number;
}

// An item that does not start with CP' is skipped and returns 0, so the callers' loops go on; a
// malformed CP item returns an error and stops them.
qint32 cClientHandlers::ProcessCP(const QString &item)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("ProcessCP"), StepRunner::Box::Status);
    run([&] {
        // CP'name'='value': "CP'" in any case, the name up to the character before the first
        // "=", the value from the second character after it up to the last character but one.
        if (item.left(3).toUpper() != QLatin1String("CP'"))
            return;
        // Positions count from 1. For CP'Tint'='Red' (14 characters) p is 9, so the name is 4
        // characters from position 4 and the value 3 characters from position 11. Only the first
        // "=" divides, so a value may contain more.
        const qsizetype p = conv::inStr(item, QStringLiteral("="));
        const qsizetype nameLength = p - 5;
        const qsizetype valueLength = item.size() - p - 2;
        // An item without "=" gives a negative name length and fails here, while CP''='' gives two
        // zero lengths and passes with empty name and value.
        if (nameLength < 0 || valueLength < 0)
            throw PlatformError::standard(err::kInvalidArgument);
        const QString name = conv::mid(item, 4, nameLength);
        const QString value = conv::mid(item, p + 2, valueLength);
        Q_EMIT PropertyChanged(name, value);
    });
    return run.result();
}

qint32 cClientHandlers::N5148F(QByteArray &bytes, qint32 last, qint32 lowerBound)
{
    return N5148F_Array(bytes, last, lowerBound);
}

qint32 cClientHandlers::N5148F_Array(QByteArray &bytes, qint32 last, qint32 lowerBound)
{
    // Held in 64 bits, like the bounds below, so that adding the array size to lowerBound cannot
    // overflow. The error handler reports this variable, which for an empty array is still the
    // value passed in.
    qint64 inUse = last;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("N5148F_Array"), StepRunner::Box::Status);
    run.setOnError(
        [&](const PlatformError &) { ERRR()->AddData(QStringLiteral("Bytes = ") + QString::number(inUse)); });
    run([&] {
        if (bytes.isEmpty())
            throw PlatformError::standard(err::kSubscript);
        // Five bytes with lowerBound 1 give lo 1 and hi 5; last = 3 then turns 1 2 3 4 5 into 3 2
        // 1 4 5.
        const qint64 lo = lowerBound;
        const qint64 hi = lo + bytes.size() - 1;
        // Tested before the range, so -1 means the whole array even where it is a real index: with
        // lowerBound -3 and five bytes it becomes 1.
        if (inUse == -1)
            inUse = hi;
        // Without this limit the end iterator passed to std::reverse could lie beyond the array.
        if (inUse > hi)
            inUse = hi;
        // Element i (from lo) sits at bytes[i - lo]; elements lo..inUse are reversed, the rest stay.
        if (inUse >= lo)
            std::reverse(bytes.begin(), bytes.begin() + (inUse - lo + 1));
    });
    return run.result();
}

} // namespace scrivio
