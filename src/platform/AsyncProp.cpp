/*
 * Holds either a value or an error, never both: each setter empties the other side, and Value()
 * throws whenever an error is present.
 */
#include "AsyncProp.h"

namespace scrivio
{

QVariant AsyncProp::Value() const
{
    if (mError)
        throw *mError;
    return mValue;
}

void AsyncProp::setValue(const QVariant &value, qint32 httpStatus)
{
    mError.reset();
    mValue = value;
    mHttpStatus = httpStatus;
    StatusCode = kStatusCodeEndOfData;
}

void AsyncProp::setError(const PlatformError &error)
{
    mError = error;
    mValue = QVariant();
    StatusCode = kStatusCodeError;
    Status = error.description();
}

} // namespace scrivio
