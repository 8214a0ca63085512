/*
 * Carries the requests for contact, page counts and pages to the image server and turns the
 * answers into document state and calls on the host. A request method has Packager2 build the
 * text, escapes it into an address, starts a read on mReader and enters its identifier in
 * mState.mPendingRequests. AsyncReadComplete takes the identifier out again and passes the data to
 * ProcessServerResponse, which picks a handler by the identifier's first field. Text answers go
 * through Packager2, whose signals come back to the Packager2_ methods here. Contact must exist
 * before a count or page is asked for, so those methods make it themselves and wait for it. The
 * methods that make or cancel requests or handle answers work in StepRunner steps, which turn
 * exceptions into numbers and boxes.
 */
#include "TransferDriver.h"

#include "AppInfo.h"
#include "AsyncReader.h"
#include "Conversions.h"
#include "EventWait.h"
#include "PlatformError.h"
#include "Prompter.h"
#include "StepRunner.h"
#include "Windows1252.h"
#include "cErrObject.h"
#include "cLogEvent.h"
#include "cUtilities.h"

#include <QFile>

namespace scrivio
{

namespace
{

    // The kinds double as keys: kContact is the whole identifier of the contact request, while
    // kPage is the first field of a page request's identifier.
    const QString kPrefix = QStringLiteral("ScrivioInet.ImageView.");
    const QString kContact = QStringLiteral("IC");
    const QString kPage = QStringLiteral("GP");
    const QString kFive = QStringLiteral("     ");
    constexpr qint32 kInformation = cLogEvent::kInformation;

    // Raised when an identifier joins the keyed set that already holds it.
    constexpr qint32 kDuplicateKey = 457;

    // Gives the full procedure name that StepRunner and Push record, for example
    // "ScrivioInet.ImageView.GetPageCount".
    QString proc(const char *name)
    {
        return kPrefix + QString::fromLatin1(name);
    }

    // The page number of a page request's identifier ("GP" + d + DocID + d + page), split at the
    // delimiter the identifier was built with; -1 for any other identifier.
    int pageOfIdentifier(const QString &id)
    {
        // The size test guarantees a third character, which serves as the delimiter. With '|'
        // there, "GP|12|3" splits into "GP", "12" and "3" and gives 3.
        if (!id.startsWith(kPage) || id.size() < 3)
            return -1;
        const QStringList fields = id.split(id.mid(2, 1));
        return fields.size() < 3 ? -1 : int(conv::readNumber(fields.at(2)));
    }

    // Keeps the counter raised for as long as a call is running, and lowers it on early returns
    // and exceptions too. It is a depth and not a flag because calls nest: while DoInitialContact
    // yields, AsyncReadComplete can run inside it, and its end must not mark the outer call as
    // finished.
    class BusyScope
    {
    public:
        explicit BusyScope(int &depth)
            : mDepth(depth)
        {
            ++mDepth;
        }
        ~BusyScope() { --mDepth; }
        // A copy would lower the counter a second time.
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        int &mDepth;
    };

    bool isUnreserved(unsigned char c)
    {
        // The ranges are spelled out in ASCII, so the result does not depend on the locale and
        // bytes from 0x80 up are escaped.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~';
    }

    bool isSubDelimiter(unsigned char c)
    {
        return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ','
            || c == ';' || c == '=';
    }

    // Anything an address may carry as it stands, its escapes included.
    bool safeInAddress(unsigned char c)
    {
        // '%' is in this set, so an address that already holds "%20" keeps it and does not become
        // "%2520".
        return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '/' || c == '?' || c == '#' || c == '['
            || c == ']' || c == '@' || c == '%';
    }

    // What a query may carry without changing its meaning.
    bool safeInQuery(unsigned char c)
    {
        // '#' and '%' are missing on purpose: a bare '#' would end the query and a bare '%' would
        // be read as the start of an escape.
        return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
    }

    void appendEscaped(QByteArray &out, unsigned char byte)
    {
        // The high four bits give the first digit and the low four the second: 0xE9 gives 14 and
        // 9, so "%E9".
        static const char hex[] = "0123456789ABCDEF";
        out.append('%');
        out.append(hex[byte >> 4]);
        out.append(hex[byte & 0x0F]);
    }

    QString logValue(const QString &name, const QString &value)
    {
        // The name is compared without regard to case, as Packager2_PropertyChanged does when it
        // looks the property up, so "PublicKey" is masked as well.
        return TransferDriver::serverText(
            name.toUpper() == QLatin1String("PUBLICKEY") ? TransferDriver::keyMask() : value);
    }

    // A request with its key field (the second) masked.
    QString maskedRequest(const QString &request, const QString &delimiter)
    {
        // Splitting at an empty delimiter would cut between all characters, so the request is then
        // kept as one field.
        QStringList fields = delimiter.isEmpty() ? QStringList {request} : request.split(delimiter);
        if (fields.size() > 1)
            fields[1] = TransferDriver::keyMask();
        return fields.join(delimiter);
    }

    // "Boolean": the words true and false in any letter case, or a number (0 is false).
    bool toBoolean(const QString &text)
    {
        const QString word = text.trimmed().toLower();
        if (word == QLatin1String("true"))
            return true;
        if (word == QLatin1String("false"))
            return false;
        // Text that is neither word is read as a number, so "-1" and "2" both count as true.
        return conv::toDouble(text) != 0.0;
    }

} // namespace

// The host and the reader are used by reference and must outlive the driver.
TransferDriver::TransferDriver(TransferHost &host, AsyncReader &reader, TransferState state, QObject *parent)
    : QObject(parent)
    , mHost(host)
    , mReader(reader)
    , mState(state)
{
    Packager2.setObjectName(QStringLiteral("Packager2"));
    // Packager2 records its failures in the host's error object, which is where raiseResult looks
    // for the details behind a number it returned.
    Packager2.setERRR(&mHost.transferErrors());
    connect(&mReader, &AsyncReader::AsyncReadComplete, this, &TransferDriver::AsyncReadComplete);
    // With sender and receiver in one thread these connections are direct, so the handlers run
    // before ProcessResponse returns. raiseResult relies on this: it reads the report that
    // Packager2_ServerErrorReport stored during that call.
    connect(&Packager2, &cClientHandlers::InitialContact, this, &TransferDriver::Packager2_InitialContact);
    connect(&Packager2, &cClientHandlers::PageCount, this, &TransferDriver::Packager2_PageCount);
    connect(&Packager2, &cClientHandlers::PropertyChanged, this, &TransferDriver::Packager2_PropertyChanged);
    connect(&Packager2, &cClientHandlers::ServerErrorReport, this, &TransferDriver::Packager2_ServerErrorReport);
}

TransferDriver::~TransferDriver() = default;

QString TransferDriver::GetAppTitle()
{
    const QString title = AppInfo::title();
    return title.isEmpty() ? QStringLiteral("Vuro") : title;
}

QString TransferDriver::GetAppMajor()
{
    return QString::number(AppInfo::kMajor);
}

QString TransferDriver::GetAppMinor()
{
    return QString::number(AppInfo::kMinor);
}

QString TransferDriver::GetAppRevision()
{
    return QString::number(AppInfo::kRevision);
}

// Builds the address that is really sent, working on Windows-1252 bytes. The engine address keeps
// its own punctuation and escapes, while the request is escaped more strictly. With '~' as the
// delimiter, the request "IC~a b" becomes "IC%7Ea%20b".
QString TransferDriver::requestAddress(const QString &engineAddress, const QString &request, const QString &delimiter)
{
    QByteArray out;
    for (const char c : Windows1252::fromText(engineAddress)) {
        const auto byte = static_cast<unsigned char>(c);
        if (safeInAddress(byte))
            out.append(c);
        else
            appendEscaped(out, byte);
    }
    out.append('?');
    // Just the first character of the delimiter counts. Without a delimiter this is the null
    // character, which would be escaped in any case.
    const QChar d = delimiter.isEmpty() ? QChar() : delimiter.at(0);
    for (const QChar ch : request) {
        const auto byte = static_cast<unsigned char>(Windows1252::fromChar(ch));
        // The delimiter is escaped even when a query could carry it as it stands, as with '~' or
        // '*'.
        if (ch != d && safeInQuery(byte))
            out.append(char(byte));
        else
            appendEscaped(out, byte);
    }
    // Both loops let through ASCII characters and escapes alone, so reading the bytes as Latin-1
    // loses nothing.
    return QString::fromLatin1(out);
}

QString TransferDriver::maskedContactAddress(
    const QString &engineAddress, const QString &request, const QString &delimiter)
{
    // Meant for reading in the log: nothing is escaped here, unlike in requestAddress, so the
    // result is not an address to send.
    return engineAddress + QLatin1Char('?') + maskedRequest(request, delimiter);
}

// Makes received text fit for one log line or a box: it is cut at kServerTextShown characters and
// its control characters are written out. "a", a line feed and "b" come out as "a\x0Ab", so an
// answer cannot start a log line of its own.
QString TransferDriver::serverText(const QString &text)
{
    const qsizetype shown = std::min(text.size(), kServerTextShown);
    QString out;
    out.reserve(shown + 64);
    for (qsizetype i = 0; i < shown; ++i) {
        const char16_t c = text.at(i).unicode();
        // Covers the control characters below the space, DEL, and the second control block up to
        // 0x9F. The Unicode line and paragraph separators, 0x2028 and 0x2029, follow in the next
        // branch because they break lines too.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            out += QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (c == 0x2028 || c == 0x2029)
            out += QStringLiteral("\\u") + QString::number(c, 16).toUpper();
        else
            out += QChar(c);
    }
    // The number given is the length of the whole text, not of the part shown or of its escaped
    // form.
    if (shown < text.size())
        out += QStringLiteral(" ... [cut: %1 characters in all]").arg(text.size());
    return out;
}

void TransferDriver::log(const QString &text, qint32 type) const
{
    // A host without a log is allowed; the line is then dropped. The number LogEvent returns is
    // ignored, so a failing log does not stop a transfer.
    if (cLogEvent *events = mHost.transferLog())
        events->LogEvent(text, type);
}

void TransferDriver::addPending(const QString &id)
{
    // Checked beforehand because insert would silently replace the entry. Thrown inside a step,
    // the error reaches that step's runner.
    if (mState.mPendingRequests.contains(id))
        throw PlatformError(
            kDuplicateKey, QStringLiteral("This key is already associated with an element of this collection"));
    mState.mPendingRequests.insert(id, id);
}

void TransferDriver::enableCancel()
{
    // The button follows the set, so this has to run after an identifier has been entered.
    mHost.transferSetButtonEnabled(QStringLiteral("CANCEL"), !mState.mPendingRequests.isEmpty());
}

void TransferDriver::message(const QString &text)
{
    Prompter *prompter = mHost.transferPrompter();
    // Without a prompter the text goes nowhere. The box has a single button, so its answer is not
    // looked at.
    if (prompter)
        prompter->ask(text, Prompter::Buttons::OK, Prompter::Icon::Exclamation, AppInfo::title());
}

// Throws the fullest error known for a non-zero result: first the server's report, then the error
// object's record, then the standard text for the number. The report comes first because its texts
// pass through serverText here, whereas Packager2_ServerErrorReport gives them to Push as
// received.
void TransferDriver::raiseResult(qint32 result) const
{
    if (mLastServerReport && mLastServerReport->number == result)
        throw PlatformError(result, serverText(mLastServerReport->text2), serverText(mLastServerReport->text1));
    const cErrObject &errors = mHost.transferErrors();
    // ReRaise throws, so the last line is reached when neither source holds this number.
    if (errors.Number() == result)
        errors.ReRaise();
    throw PlatformError(result, PlatformError::standardText(result));
}

qint32 TransferDriver::processAnswer(const QString &text)
{
    // A report left from an earlier answer must go first, or raiseResult could pair its texts with
    // a result of this answer that has the same number. During ProcessResponse the signal handler
    // stores a new one if the server sends it.
    mLastServerReport.reset();
    return Packager2.ProcessResponse(mHost.transferDelimiter(), mHost.transferPublicKey(), text, QString());
}

// Returns once the contact has been made, refused or cancelled, and handles events meanwhile, so
// other methods of this object can run during the call. The result is 0 after a successful
// contact, otherwise the number of the error.
qint32 TransferDriver::DoInitialContact()
{
    const BusyScope busy(mBusy);
    cErrObject &errors = mHost.transferErrors();
    StepRunner run(errors, mHost.transferPrompter(), proc("DoInitialContact"), StepRunner::Box::Status);
    QString request;
    QString id;
    const QString delimiter = mHost.transferDelimiter();
    // A call made while the contact is on its way (a host call or a click during the wait) waits
    // for that same contact: a control makes one contact at a time.
    const bool joining = mState.mPendingRequests.contains(kContact);
    if (!joining) {
        // With Box::Status a failed step ends the runner for good. The wait further down is then
        // skipped too, although it is not part of this chain.
        run([&] {
            const qint32 result = Packager2.BuildReqIC(delimiter,
                mHost.transferPublicKey(),
                mHost.transferUserLogin(),
                mHost.transferMachineName(),
                GetAppTitle(),
                GetAppMajor(),
                GetAppMinor(),
                GetAppRevision(),
                request,
                id);
            if (result != 0)
                raiseResult(result);
        }) && run([&] {
            log(QStringLiteral("Initial Contact Request: ")
                    + maskedContactAddress(mHost.transferEngineAddress(), request, delimiter),
                kInformation);
        }) && run([&] {
            mHost.transferSetViewPointer(kPointerBusy);
            // Entered before the read starts, since the wait below lasts while this identifier is
            // pending. If it were added afterwards, a completion arriving inside AsyncRead would
            // find nothing to remove and the wait would go on.
            addPending(kContact);
            // Kept for AsyncReadComplete, which logs this address in place of the real target when
            // the contact's download fails.
            mContactTargetForLog
                = requestAddress(mHost.transferEngineAddress(), maskedRequest(request, delimiter), delimiter);
            mReader.AsyncRead(requestAddress(mHost.transferEngineAddress(), request, delimiter),
                AsyncReader::kTypeByteArray,
                kContact,
                AsyncReader::kOptionForceUpdate);
        }) && run([&] { enableCancel(); });
    }
    // The wait ends when the contact succeeds or its identifier leaves the set, through
    // AsyncReadComplete or a cancel. AsyncReadComplete removes the identifier before it handles
    // the answer, but does both in one call, so the loop sees the flag in its final state.
    run([&] {
        // The answer, the cancel button and host calls all arrive while this loop yields.
        while (mState.mPendingRequests.contains(kContact) && !mState.mInitialContact)
            EventWait::yield();
    }) && run([&] {
        if (mState.mInitialContact) {
            log(kFive + QStringLiteral("InitialContact: OK"), kInformation);
            return;
        }
        // Reached as well when the server refused the contact or the download failed: the loop
        // just sees that the identifier is gone and the flag is not set.
        log(kFive + QStringLiteral("InitialContact: Cancelled"), kInformation);
        throw PlatformError(1, QStringLiteral("Initial Contact failed or was cancelled."));
    });
    return run.result();
}

// Asks for the count and returns without waiting for it; the answer arrives later through
// AsyncReadComplete and ends in Packager2_PageCount. A result of 0 therefore does not mean that
// the count is known.
qint32 TransferDriver::GetPageCount(qint32 DocID)
{
    cErrObject &errors = mHost.transferErrors();
    StepRunner run(errors, mHost.transferPrompter(), proc("GetPageCount"), StepRunner::Box::RetryCancel);
    run.setMessage([&](const PlatformError &) {
        return QStringLiteral("The following error was returned while requesting a page count for DocID %1:\n")
                   .arg(DocID)
            + errors.ShortErrStr();
    });
    // A failed contact has already been recorded by DoInitialContact's own runner. Leaving by this
    // flag instead of throwing avoids a second record and a Retry/Cancel box for the same failure.
    bool gaveUp = false;
    QString request;
    QString id;
    QString address;
    run([&] {
        if (DocID < 1)
            throw PlatformError(
                1, QStringLiteral("Invalid DocID of '%1'.").arg(DocID), QStringLiteral("Scrivio.Vuro.GetPageCount"));
    }) && run([&] {
        if (!mState.mInitialContact && DoInitialContact() != 0) {
            mHost.transferUpdateUI();
            gaveUp = true;
        }
    });
    if (gaveUp)
        return 0;
    run([&] {
        // Retry runs this whole step again, so the request, its identifier and the address are
        // built anew from the host's current values.
        const qint32 result = Packager2.BuildReqPC(mHost.transferDelimiter(),
            mHost.transferPublicKey(),
            mHost.transferUserLogin(),
            mHost.transferMachineName(),
            DocID,
            request,
            id);
        if (result != 0)
            raiseResult(result);
        address = requestAddress(mHost.transferEngineAddress(), request, mHost.transferDelimiter());
    }) && run([&] {
        log(QStringLiteral("\r\n") + QString(42, QLatin1Char('*')), kInformation);
        log(QStringLiteral("PageCount Requested for DocID %1: ").arg(DocID), kInformation);
        log(kFive + mHost.transferEngineAddress() + QLatin1Char('?') + request, kInformation);
    }) && run([&] {
        mHost.transferSetViewPointer(kPointerBusy);
        // Starting the read and entering its identifier are separate steps, so Retry on a failed
        // addPending does not start a second read.
        mReader.AsyncRead(address, AsyncReader::kTypeByteArray, id, AsyncReader::kOptionForceUpdate);
    }) && run([&] { addPending(id); })
        && run([&] { enableCancel(); });
    return run.result();
}

// Asks for one page and returns without waiting for it; ProcessServerResponse stores the file when
// it arrives. After Ignore the remaining steps still run, but the number of the ignored error
// stays in the result.
qint32 TransferDriver::FetchPageFromServer(qint32 DocID, qint16 page)
{
    cErrObject &errors = mHost.transferErrors();
    StepRunner run(errors, mHost.transferPrompter(), proc("FetchPageFromServer"), StepRunner::Box::AbortRetryIgnore);
    run.setMessage([&](const PlatformError &) {
        return QStringLiteral("The following error was returned while requesting an image for page %1:\n").arg(page)
            + errors.ShortErrStr();
    });
    // Stays set even when a Retry succeeds, so the host's buttons are refreshed after a failure of
    // any step, whatever the user answered.
    bool failed = false;
    run.setOnError([&](const PlatformError &) { failed = true; });
    bool gaveUp = false;
    QString request;
    QString id;
    QString address;
    run([&] {
        // A negative number would pass the loop below without adding anything, so it is refused
        // first. The list is indexed by page number: for page 3 and a list of one entry, three are
        // added and index 3 becomes valid.
        if (page < 0)
            throw PlatformError::standard(err::kSubscript);
        while (mState.mThumbRequests.size() <= page)
            mState.mThumbRequests.append(false);
    }) && run([&] {
        if (DocID < 1)
            throw PlatformError(1,
                QStringLiteral("Invalid DocID of '%1'.").arg(DocID),
                QStringLiteral("Scrivio.Vuro.FetchPageFromServer"));
    }) && run([&] {
        if (!mState.mInitialContact && DoInitialContact() != 0) {
            mHost.transferUpdateUI();
            gaveUp = true;
        }
    });
    if (gaveUp)
        return 0;
    run([&] {
        const qint32 result = Packager2.BuildReqGP(mHost.transferDelimiter(),
            mHost.transferPublicKey(),
            mHost.transferUserLogin(),
            mHost.transferMachineName(),
            DocID,
            page,
            request,
            id,
            mHost.transferNoR());
        if (result != 0)
            raiseResult(result);
        address = requestAddress(mHost.transferEngineAddress(), request, mHost.transferDelimiter());
    }) && run([&] {
        log(QStringLiteral("\r\n") + QString(39, QLatin1Char('*')), kInformation);
        log(QStringLiteral("Fetching Page from Server"), kInformation);
        log(kFive + QStringLiteral("Name: ") + id, kInformation);
        log(kFive + QStringLiteral("Reqeust: ") + mHost.transferEngineAddress() + QLatin1Char('?') + request,
            kInformation);
    }) && run([&] {
        // The page the viewer is to show goes ahead of the pages asked for before it that are still
        // waiting for a connection (the pages of a burst of page changes, pages fetched ahead).
        const bool shown
            = page == mState.mPage && !(page < mState.mThumbRequests.size() && mState.mThumbRequests.at(page));
        // A page already on its way is not asked for again.
        if (mState.mPendingRequests.contains(id)) {
            // For a page marked in mThumbRequests, shown is false even if it is the current page,
            // so thumbnails do not overtake other reads. A read that is already waiting can still
            // be moved ahead here when the user turns to its page.
            if (shown)
                mReader.preferAsyncRead(id);
            return;
        }
        mHost.transferSetViewPointer(kPointerBusy);
        mReader.AsyncRead(address, AsyncReader::kTypeFile, id, AsyncReader::kOptionForceUpdate);
        // preferAsyncRead picks a read by its identifier, so the read has to be started first.
        if (shown)
            mReader.preferAsyncRead(id);
        // Entered after AsyncRead has succeeded. If it were entered before and AsyncRead threw,
        // Retry would find the identifier pending and return above with no read on its way.
        addPending(id);
        enableCancel();
    });
    if (failed)
        mHost.transferUpdateUI();
    return run.result();
}

qint32 TransferDriver::CancelDownloads()
{
    StepRunner run(mHost.transferErrors(), mHost.transferPrompter(), proc("CancelDownloads"), StepRunner::Box::Status);
    // Takes in the contact request too, which ends a wait in DoInitialContact with its "cancelled"
    // error.
    run([&] { cancelPending(mState.mPendingRequests.keys(), true); }) && run([&] { mHost.transferUpdateUI(); });
    return run.result();
}

// Works on a list of its own, the copy that keys() returns or one picked from it, so entries can
// leave the set during the loop. It does not refresh the host's buttons; CancelDownloads and
// cancelPageDownloads do that afterwards.
void TransferDriver::cancelPending(const QStringList &ids, bool logged)
{
    for (const QString &id : ids) {
        mReader.CancelAsyncRead(id);
        mState.mPendingRequests.remove(id);
        if (logged)
            log(QStringLiteral("**>>>CancelDownloads CANCELLED REQUEST: ") + id + QStringLiteral("<<<**"),
                kInformation);
    }
}

void TransferDriver::cancelDocumentDownloads()
{
    QStringList ids = mState.mPendingRequests.keys();
    // The contact belongs to no document, so it stays pending and a DoInitialContact that is
    // waiting for it carries on.
    ids.removeAll(kContact);
    cancelPending(ids, false);
}

void TransferDriver::cancelAllDownloads()
{
    // Unlike cancelDocumentDownloads this drops the contact as well, and unlike CancelDownloads it
    // neither logs nor refreshes the buttons.
    cancelPending(mState.mPendingRequests.keys(), false);
}

void TransferDriver::cancelPageDownloads()
{
    QStringList pages;
    for (const QString &id : mState.mPendingRequests.keys()) {
        // Picks page requests by their kind, so a pending contact or page count is left running.
        if (id.startsWith(kPage))
            pages.append(id);
    }
    cancelPending(pages, true);
    mHost.transferUpdateUI();
}

bool TransferDriver::isTransportReactionNumber(qint32 number)
{
    // These codes have the top bit set and are negative as qint32: 0x80072EE7 arrives as
    // -2147012889. The cast makes them comparable with the unsigned labels. A code added to
    // transportReaction must be listed here too, or AsyncReadComplete will not pass it on.
    switch (quint32(number)) {
    case 0x80072EE7u:
    case 0x80070006u:
    case 0x80072EFDu:
    case 0x80074004u:
        return true;
    default:
        return false;
    }
}

void TransferDriver::transportReaction(qint32 number)
{
    switch (quint32(number)) {
    case 0x80072EE7u:
        message(QStringLiteral("The image server is currently unreachable.  Please try again later."));
        break;
    case 0x80070006u:
        message(QStringLiteral("Unable to reach the image search engine.\nPlease try again later."));
        break;
    case 0x80072EFDu:
        message(QStringLiteral(
            "Unable to reach the image server.\nPlease check your connection to the internet and try again."));
        break;
    // 0x80074004 ends up here: it is accepted by isTransportReactionNumber but brings no message,
    // just the clearing below.
    default:
        break;
    }
    mHost.transferClear();
}

// Runs for every finished read, good or failed. The identifier is removed first, then the status
// code decides between handling the data, raising the download's error and logging an unknown
// code. Failures listed in isTransportReactionNumber clear the document without the runner's box.
void TransferDriver::AsyncReadComplete(const AsyncProp &prop)
{
    const BusyScope busy(mBusy);
    cErrObject &errors = mHost.transferErrors();
    const QString procedure = proc("AsyncReadComplete");
    StepRunner run(errors, mHost.transferPrompter(), procedure, StepRunner::Box::AbortRetryIgnore);
    // The transport failures of the reaction table are answered here; any other failure gets the
    // runner's Abort/Retry/Ignore box.
    bool reacted = false;
    // Wraps a step so that transport failures are caught before the runner sees them. The runner
    // then takes the step as successful and returns true, which is why the result is combined with
    // !reacted to stop the chain. Other errors are thrown on to the runner and get its box.
    const auto step = [&](const std::function<void()> &body) {
        if (reacted)
            return false;
        return run([&] {
            try {
                body();
            } catch (const PlatformError &error) {
                if (!isTransportReactionNumber(error.number()))
                    throw;
                // The runner does not see this error, so it is recorded by hand under the same
                // procedure name.
                errors.Push(error, procedure, true);
                reacted = true;
                transportReaction(error.number());
            }
        }) && !reacted;
    };
    const QString statusText = cUtilities::StatusCodeToText(prop.StatusCode);
    step([&] {
        log(QStringLiteral("Vuro::AsyncReadComplete reports %1, %2, %3")
                .arg(prop.PropertyName, QString::number(prop.StatusCode), serverText(prop.Status)),
            kInformation);
    }) && step([&] {
        // A completion whose identifier is no longer pending is processed all the same.
        mState.mPendingRequests.remove(prop.PropertyName);
    }) && step([&] {
        log(QStringLiteral("Vuro::AsyncReadComplete processing status code ") + statusText, kInformation);
    }) && step([&] {
        // The identifier has left the pending set by now. A handler that cancels all downloads
        // does not touch the read that has just finished, and the same request can be made again
        // without a duplicate key.
        if (prop.StatusCode == AsyncProp::kStatusCodeEndOfData) {
            // This method has a runner of its own, so errors in handling the data get its
            // Retry/Cancel box and do not reach this step.
            ProcessServerResponse(prop);
        } else if (prop.StatusCode == AsyncProp::kStatusCodeError) {
            // Retry in the runner's box repeats this step, not the download: the details are
            // logged again and the same value is read again.
            log(QStringLiteral("Vuro.AsyncReadComplete returned an ERROR"), kInformation);
            log(QStringLiteral("Vuro.AsyncReadComplete Begin AsyncProp Detail"), kInformation);
            log(kFive + QStringLiteral("PropertyName = ") + prop.PropertyName, kInformation);
            log(kFive + QStringLiteral("Status = ") + serverText(prop.Status), kInformation);
            log(kFive + QStringLiteral("StatusCode = ") + QString::number(prop.StatusCode), kInformation);
            // The contact's address carries the key: the log gets the masked form.
            log(kFive + QStringLiteral("Target = ")
                    + (prop.PropertyName == kContact ? mContactTargetForLog : prop.Target),
                kInformation);
            log(kFive + QStringLiteral("BytesRead = ") + QString::number(prop.BytesRead), kInformation);
            log(kFive + QStringLiteral("BytesMax = ") + QString::number(prop.BytesMax), kInformation);
            log(kFive + QStringLiteral("AsyncType = ") + QString::number(prop.AsyncType), kInformation);
            log(QStringLiteral("Vuro.AsyncReadComplete End AsyncProp Detail"), kInformation);
            // The value of a failed download is its error: reading it raises the failure.
            (void)prop.Value();
        } else {
            log(QStringLiteral("Vuro::AsyncReadComplete - No handler for this statuscode - ") + statusText,
                kInformation);
        }
    });
    // After Abort the runner skips further steps, so the refresh is done directly. After a
    // transport reaction the runner is still going, and without this return the success line would
    // be logged.
    if (reacted || (run.ended() && run.endingAnswer() == Prompter::Abort)) {
        mHost.transferUpdateUI();
        return;
    }
    run([&] {
        mHost.transferUpdateUI();
        log(QStringLiteral("Vuro::AsyncReadComplete successful"), kInformation);
    });
}

// Sorts an answer by the kind in its identifier: "IC" contact, "PC" page count, "GP" page, "PP"
// text handed to Packager2. Data for a document other than the current one is dropped first.
// Returns 0 or the number of the error that was not recovered.
qint32 TransferDriver::ProcessServerResponse(const AsyncProp &prop)
{
    cErrObject &errors = mHost.transferErrors();
    StepRunner run(errors, mHost.transferPrompter(), proc("ProcessServerResponse"), StepRunner::Box::RetryCancel);
    // An identifier is a two-letter kind, then its fields joined by the delimiter the request was
    // built with. A server item may have changed the delimiter since, so an identifier of a request
    // still on its way is split at its own.
    const QString &name = prop.PropertyName;
    // For "GP|12|3" the third character, '|', is the delimiter and the fields are "GP", "12" and
    // "3". The contact's "IC" has no third character, so the host's delimiter is used and the name
    // stays one field.
    const QString delimiter = name.size() > 2 ? name.mid(2, 1) : mHost.transferDelimiter();
    const QStringList id = delimiter.isEmpty() ? QStringList {name} : name.split(delimiter);
    const QString kind = id.value(0);
    bool discarded = false;
    // An answer without bytes counts as empty text and its value is not read. Value() can throw,
    // so this is called from inside steps.
    const auto answerText
        = [&] { return prop.BytesRead > 0 ? Windows1252::toText(prop.Value().toByteArray()) : QString(); };
    run([&] {
        // The contact's identifier has one field and names no document, so it skips the
        // comparison.
        if (id.size() < 2)
            return;
        // Compared as numbers, not as text; a double holds any 32-bit identifier exactly.
        if (conv::readNumber(id.at(1)) != double(mState.mDocID)) {
            log(QStringLiteral("DATA DISCARDED. Current DocID is %1 and returned data was for DocID %2")
                    .arg(QString::number(mState.mDocID), id.at(1)),
                cLogEvent::kWarning);
            discarded = true;
            // A page answer for another document is nobody's page: its file goes at once.
            if (kind == QLatin1String("GP") && prop.AsyncType == AsyncReader::kTypeFile && !prop.error())
                QFile::remove(prop.Value().toString());
            return;
        }
        log(kFive + QStringLiteral("->Data is for the current document."), kInformation);
    });
    if (discarded)
        return 0;

    if (kind == QLatin1String("IC")) {
        run([&] {
            const QString text = answerText();
            log(QStringLiteral("Processing IC Resp: '") + serverText(text) + QLatin1Char('\''), kInformation);
            // A successful answer sets mInitialContact through Packager2_InitialContact during
            // this call, which is what DoInitialContact is waiting for.
            const qint32 result = processAnswer(text);
            if (result != 0)
                raiseResult(result);
        });
    } else if (kind == QLatin1String("PC")) {
        run([&] {
            // An empty count answer is passed over without an error, and the page count stays as
            // it was.
            if (prop.BytesRead < 1)
                return;
            const QString text = answerText();
            log(QStringLiteral("Processing PC Resp: ") + serverText(text), kInformation);
            const qint32 result = processAnswer(text);
            if (result == 0)
                return;
            // The document is gone on the server: its downloads are cancelled and the view is
            // cleared, with no Retry/Cancel box from this runner.
            if (result == kServerWithdrawn) {
                CancelDownloads();
                mHost.transferClear();
                return;
            }
            raiseResult(result);
        });
    } else if (kind == QLatin1String("GP")) {
        QString fileName;
        QString errorText;
        qint32 refused = 0;
        run([&] {
            fileName = prop.Value().toString();
            log(QStringLiteral("Processing GP Resp: ") + fileName, kInformation);
            const float kilobytes = cUtilities::GetFileSize(fileName);
            // GetFileSize also gives 0 for a file it cannot read, so a missing file is reported in
            // the same way as an empty one.
            if (kilobytes == 0.0f) {
                errorText = QStringLiteral("No page returned.");
            } else if (kilobytes < float(kSmallAnswerKilobytes)) {
                // A file this small may be a text answer instead of an image, so it is read and
                // examined. Text holding "err", in lower case, is taken as an error message; the
                // rest goes to Packager2, and a result of 0 lets the file count as a page after
                // all. Larger files are not opened here.
                QFile file(fileName);
                if (!file.open(QIODevice::ReadOnly))
                    throw PlatformError(err::kFileNotFound, file.errorString());
                const QString text = Windows1252::toText(file.readAll());
                if (text.contains(QLatin1String("err")))
                    errorText = text;
                else
                    refused = processAnswer(text);
            }
        }) && run([&] {
            if (!errorText.isEmpty() || refused != 0) {
                // Not a page: the answer's file is not kept in the cache.
                QFile::remove(fileName);
                if (!errorText.isEmpty()) {
                    // What the user is told is what the host reads back.
                    const QString shown = serverText(errorText);
                    errors.Push(PlatformError(1, shown), proc("ProcessServerResponse"), true);
                    message(shown);
                }
                // The server's word that the document is not there ends the document, whichever
                // answer brings it; any other refusal of a page ends only the page downloads.
                if (!errorText.isEmpty() || refused == kServerWithdrawn) {
                    CancelDownloads();
                    mHost.transferClear();
                } else {
                    cancelPageDownloads();
                }
                return;
            }
            const qint16 page = conv::toInt16(conv::readNumber(id.value(2)));
            // A negative number cannot index the list. For page 5 and a list of two entries, the
            // loop below adds four empty paths so that index 5 exists.
            if (page < 0)
                throw PlatformError::standard(err::kSubscript);
            while (mState.mPagePaths.size() <= page)
                mState.mPagePaths.append(QString());
            // A second file for a page replaces the first, which would otherwise outlive Clear.
            const QString previous = mState.mPagePaths.at(page);
            // The name is compared because a repeated download may have the same path; removing it
            // then would delete the file that has just arrived.
            if (!previous.isEmpty() && previous != fileName)
                QFile::remove(previous);
            mState.mPagePaths[page] = fileName;
            // mThumbRequests can be shorter than the page number, hence the bounds test. A page
            // that is neither wanted as a thumbnail nor current is not displayed; its path just
            // waits in mPagePaths.
            const bool forThumbnail = page < mState.mThumbRequests.size() && mState.mThumbRequests.at(page);
            if (forThumbnail || page == mState.mPage)
                mHost.transferDisplayPage(page);
        });
    } else if (kind == QLatin1String("PP")) {
        // The returned number is not used; what the answer changes comes in through Packager2's
        // signals.
        run([&] { processAnswer(answerText()); });
    } else {
        run([&] { message(QStringLiteral("UNHANDLED REQUEST TYPE: ") + prop.PropertyName); });
    }
    return run.result();
}

void TransferDriver::Packager2_InitialContact(bool success)
{
    StepRunner run(
        mHost.transferErrors(), mHost.transferPrompter(), proc("Packager2_InitialContact"), StepRunner::Box::Status);
    // Runs while processAnswer is still handling the contact's answer, so the flag is set before
    // DoInitialContact looks at it again.
    run([&] { mState.mInitialContact = success; }) && run([&] { mHost.transferUpdateUI(); });
}

void TransferDriver::Packager2_PageCount(qint16 count)
{
    StepRunner run(
        mHost.transferErrors(), mHost.transferPrompter(), proc("Packager2_PageCount"), StepRunner::Box::Status);
    // A return inside the third step leaves that step alone, so transferPageCountKnown is still
    // called when there is nothing to correct.
    run([&] { mState.mPageCount = count; }) && run([&] { mHost.transferUpdateUI(); }) && run([&] {
        // A page asked for before the count was known may lie beyond the document: its request
        // is dropped, and the viewer goes to the last page instead.
        if (count < 1 || mState.mDocID == 0 || mState.mPage <= count)
            return;
        QStringList beyond;
        for (const QString &id : mState.mPendingRequests.keys()) {
            // Contact and page count identifiers give -1 and are kept, as count is at least 1
            // here. With a count of 5 and page 9 current, requests for pages 6 and up are dropped
            // and page 5 is loaded.
            if (pageOfIdentifier(id) > count)
                beyond.append(id);
        }
        cancelPending(beyond, true);
        mHost.transferLoadPage(count);
    }) && run([&] { mHost.transferPageCountKnown(); });
}

void TransferDriver::Packager2_ServerErrorReport(qint32 number, const QString &text1, const QString &text2)
{
    // Stored for raiseResult, which uses it when ProcessResponse returns the same number. text1
    // serves as the error's source and text2 as its description, both there and in the Push below.
    mLastServerReport = ServerReport {number, text1, text2};
    StepRunner run(
        mHost.transferErrors(), mHost.transferPrompter(), proc("Packager2_ServerErrorReport"), StepRunner::Box::Status);
    run([&] {
        // The server's report is recorded before it is shown: the host reads back what the user saw.
        mHost.transferErrors().Push(PlatformError(number, text2, text1), proc("Packager2_ServerErrorReport"), true);
        message(QStringLiteral("The server has sent the following error:\n") + QString::number(number)
            + QLatin1Char(' ') + serverText(text1) + QLatin1Char(' ') + serverText(text2));
    });
}

// Applies a setting sent by the server: the name is looked up in a table, the text converted to
// the type listed there and the result handed to the host. Each request asks the host anew for the
// delimiter and the key, so requests already under way keep the old ones.
void TransferDriver::Packager2_PropertyChanged(const QString &name, const QString &value)
{
    StepRunner run(
        mHost.transferErrors(), mHost.transferPrompter(), proc("Packager2_PropertyChanged"), StepRunner::Box::Status);
    run([&] {
        log(kFive + QStringLiteral("Property '") + serverText(name) + QStringLiteral("' changed to '")
                + logValue(name, value) + QStringLiteral("'."),
            kInformation);
    }) && run([&] {
        enum class Kind { Text, Boolean, Long };
        struct Target {
            const char *name;
            const char *property;
            Kind kind;
        };
        // The first column must be upper case, because it is compared with the upper-cased name;
        // the second is the name the host is given.
        static const Target targets[] = {
            {"ENGINEADDRESS", "EngineAddress", Kind::Text},
            {"PRINTCOVERSHEET", "PrintCoverSheet", Kind::Boolean},
            {"PRINTUSERNAME", "PrintUserName", Kind::Text},
            {"PRINTITEMDESC", "PrintItemDesc", Kind::Text},
            {"PRINTFEE", "PrintFee", Kind::Text},
            {"DELIMITER", "Delimiter", Kind::Text},
            {"PUBLICKEY", "PublicKey", Kind::Text},
            {"ENCBYTES", "EncBytes", Kind::Long},
            {"PRINTCAPTION", "PrintCaption", Kind::Text},
            {"PRINTPAGENUMS", "PrintPageNums", Kind::Boolean},
            {"PRINTIMAGEDESC", "PrintImageDesc", Kind::Text},
        };
        const QString upper = name.toUpper();
        for (const Target &target : targets) {
            if (upper != QLatin1String(target.name))
                continue;
            QVariant converted;
            switch (target.kind) {
            case Kind::Text:
                converted = value;
                break;
            case Kind::Boolean:
                converted = toBoolean(value);
                break;
            case Kind::Long:
                converted = conv::toInt32(value);
                break;
            }
            mHost.transferPutProperty(QString::fromLatin1(target.property), converted);
            return;
        }
        // A name missing from the table is not an error: it is logged, with the key's value masked
        // as above, and nothing changes.
        log(QStringLiteral("Unknown property '") + serverText(name) + QStringLiteral("' changed to '")
                + logValue(name, value) + QLatin1Char('\''),
            kInformation);
    });
}

} // namespace scrivio
