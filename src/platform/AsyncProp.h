#pragma once

#include "PlatformError.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace scrivio
{

// The completion record of one AsyncRead: which read it was, how it ended, and what arrived.
// A read that got an HTTP answer (any status) ends with StatusCode 6 and its body as the value;
// a read that got no answer ends with StatusCode 0, and reading its Value throws its error.
class AsyncProp
{
public:
    static constexpr qint32 kStatusCodeError = 0;
    static constexpr qint32 kStatusCodeEndOfData = 6;

    QString PropertyName;
    qint32 StatusCode = kStatusCodeError;
    QString Status;
    qint32 BytesRead = 0;
    qint32 BytesMax = 0;
    QString Target;
    qint32 AsyncType = 0;

    // The body as a QByteArray (type 2) or the local file name as a QString (type 1).
    // Throws the read's PlatformError when the read failed.
    QVariant Value() const;

    // The HTTP status of the answer, 0 when there was none.
    qint32 httpStatus() const { return mHttpStatus; }
    // The failure of a failed read (number, Qt's text as description); nullopt for a completed one.
    const std::optional<PlatformError> &error() const { return mError; }

    // Building a record: a completed read with its value, or a failed one with its error
    // (StatusCode and Status follow).
    void setValue(const QVariant &value, qint32 httpStatus = 0);
    void setError(const PlatformError &error);

private:
    QVariant mValue;
    qint32 mHttpStatus = 0;
    std::optional<PlatformError> mError;
};

} // namespace scrivio

Q_DECLARE_METATYPE(scrivio::AsyncProp)
