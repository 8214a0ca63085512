#pragma once

#include "GivenOrOwn.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace scrivio
{

class cErrObject;
class clsRC4;

// The protocol object: builds the three request texts, deciphers and checks the server's answers
// and turns them into signals, and puts scrambled page payloads back in order. It holds no control
// state: the delimiter, key and field values come in with every call. Failures never escape;
// each member records them in ERRR under its qualified name and returns the number.
//
// Signals are raised synchronously from inside ProcessResponse, so a directly connected handler
// may change the delimiter or key it keeps before ProcessResponse returns; the fields of the
// current answer are split by then.
class cClientHandlers : public QObject
{
    Q_OBJECT
public:
    // Protocol error numbers, above the object-error base.
    static constexpr qint32 kInvalidPublicKeyLength = qint32(0x800407D0u);
    static constexpr qint32 kInvalidDelimiterLength = qint32(0x800407DAu);
    static constexpr qint32 kInvalidResponse = qint32(0x800407E4u);
    static constexpr qint32 kNoResponse = 1;

    explicit cClientHandlers(QObject *parent = nullptr);
    ~cClientHandlers() override;

    // The error object failures are recorded in. Until one is set (or after the one set has been
    // destroyed, or when nullptr is set) the instance uses an error object of its own.
    void setERRR(cErrObject *errors);
    cErrObject *ERRR();

    // Request builders: 0 and both out-arguments filled, or the recorded error number and the
    // out-arguments left as they were.
    //   IC: "IC" d HEX(key) d ENC(login d machine d title d major d minor d revision); id "IC"
    //   PC: ENC("PC" d login d machine d DocID); id "PC" d DocID
    //   GP: ENC("GP" d login d machine d DocID d page [d "1" when NoR]); id "GP" d DocID d page
    // The version fields are read as numbers and written back as whole decimal numbers.
    qint32 BuildReqIC(const QString &delimiter,
        const QString &key,
        const QString &login,
        const QString &machine,
        const QString &title,
        const QString &major,
        const QString &minor,
        const QString &revision,
        QString &request,
        QString &requestId);
    qint32 BuildReqPC(const QString &delimiter,
        const QString &key,
        const QString &login,
        const QString &machine,
        qint32 DocID,
        QString &request,
        QString &requestId);
    qint32 BuildReqGP(const QString &delimiter,
        const QString &key,
        const QString &login,
        const QString &machine,
        qint32 DocID,
        qint16 page,
        QString &request,
        QString &requestId,
        bool NoR);

    // Deciphers a response (hex of RC4 under key), splits it at the delimiter and hands it to the
    // member for its kind (the expected type when given, else the first field in upper case).
    // Returns 0, the server's number for an ER answer, or the number of the error recorded.
    qint32 ProcessResponse(
        const QString &delimiter, const QString &key, const QString &response, const QString &expectedType);
    // "PC" "OK" [count [item...]]: items applied in order, then PageCount(count; 0 when absent).
    qint32 DoPageCount(const QStringList &fields);
    // Raises GetPage with the response as received.
    qint32 DoGetPage(const QString &response);

    // Reverses, in place, the elements from the array's lower bound up to index `last` (the
    // upper bound for -1 or anything beyond it; nothing for a value below the lower bound).
    // `lowerBound` is the index of bytes[0]: the page arrays of the imaging code start at 1, so
    // last = n reverses exactly the first n bytes. An empty array is error 9, recorded with a
    // "Bytes = " line; the array is then unchanged. Its own inverse.
    qint32 N5148F(QByteArray &bytes, qint32 last, qint32 lowerBound = 1);
    qint32 N5148F_Array(QByteArray &bytes, qint32 last, qint32 lowerBound = 1);

Q_SIGNALS:
    void InitialContact(bool success);
    void PageCount(qint16 count);
    void GetPage(const QString &response);
    void ServerErrorReport(qint32 number, const QString &text1, const QString &text2);
    void PropertyChanged(const QString &name, const QString &value);

private:
    qint32 DoServerError(const QStringList &fields);
    qint32 DoInitialContact(const QStringList &fields);
    qint32 ProcessCP(const QString &field);

    GivenOrOwn<cErrObject> mErrors;
    // The cipher of the page requests, kept keyed: the same key text skips the key schedule.
    std::unique_ptr<clsRC4> mPageCipher;
};

} // namespace scrivio
