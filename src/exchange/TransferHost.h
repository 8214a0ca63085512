#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace scrivio
{

class Prompter;
class cErrObject;
class cLogEvent;

// The control state the transfer driver reads and changes, bound to the control's own fields so
// that there is one copy of each. The driver keeps these references for its lifetime: the
// control that owns the driver owns the fields too.
struct TransferState {
    qint32 &mDocID;
    qint16 &mPage;
    qint16 &mPageCount;
    // Page number -> local file of the received page (empty when not received).
    QStringList &mPagePaths;
    // Page number -> the page was asked for by the thumbnail window only.
    QList<bool> &mThumbRequests;
    bool &mInitialContact;
    // The request identifiers in flight, each stored under itself.
    QMap<QString, QString> &mPendingRequests;
};

// What the transfer driver needs from the control that owns it: the shared error object, log and
// prompter, the properties a request is built from (read afresh for every request and answer),
// the property puts the server may order, and the control's page display, clearing and enabled
// states. Calls come on the control's thread only.
class TransferHost
{
public:
    virtual ~TransferHost() = default;

    virtual cErrObject &transferErrors() = 0;
    // nullptr when the control has no log.
    virtual cLogEvent *transferLog() = 0;
    // nullptr: boxes get their safe answer.
    virtual Prompter *transferPrompter() = 0;

    virtual QString transferEngineAddress() const = 0;
    virtual QString transferDelimiter() const = 0;
    virtual QString transferPublicKey() const = 0;
    virtual bool transferNoR() const = 0;
    virtual QString transferUserLogin() const = 0;
    virtual QString transferMachineName() const = 0;

    // The host put of a property by its name ("EngineAddress", "PrintCoverSheet", ...) with a
    // value already converted to the property's type. Throws PlatformError when the put refuses it.
    virtual void transferPutProperty(const QString &property, const QVariant &value) = 0;

    // The control's own procedures: they handle their errors themselves.
    virtual qint32 transferDisplayPage(qint16 page) = 0;
    virtual qint32 transferClear() = 0;
    // Shows a page of the current document (from the cache or fetched at once), as the Page put does.
    virtual qint32 transferLoadPage(qint16 page) = 0;
    virtual void transferUpdateUI() = 0;
    // The server's page count for the document has just arrived.
    virtual void transferPageCountKnown() = 0;
    virtual void transferSetViewPointer(int pointer) = 0;
    virtual void transferSetButtonEnabled(const QString &key, bool enabled) = 0;
};

} // namespace scrivio
