/*
 * Builds the error objects that other code throws, each with a number, a description and a
 * ready-made what() text. standard() takes its description from the table in standardText(), while
 * the constructor accepts any text.
 */
#include "PlatformError.h"

namespace scrivio
{

// mWhat is built from the member mDescription because the parameter has been moved from by then,
// so mDescription must stay declared before mWhat. Number 13 with "Type mismatch" gives "13 Type
// mismatch".
PlatformError::PlatformError(qint32 number, QString description, QString source, QString helpFile, qint32 helpContext)
    : mNumber(number)
    , mDescription(std::move(description))
    , mSource(std::move(source))
    , mHelpFile(std::move(helpFile))
    , mHelpContext(helpContext)
    , mWhat(QString(QString::number(number) + QLatin1Char(' ') + mDescription).toUtf8())
{
}

QString PlatformError::standardText(qint32 number)
{
    switch (number) {
    case err::kInvalidArgument:
        return QStringLiteral("Invalid procedure call or argument");
    case err::kOverflow:
        return QStringLiteral("Overflow");
    case err::kOutOfMemory:
        return QStringLiteral("Out of memory");
    case err::kSubscript:
        return QStringLiteral("Subscript out of range");
    case err::kInternal:
        return QStringLiteral("Internal error");
    case err::kTypeMismatch:
        return QStringLiteral("Type mismatch");
    case err::kFileNotFound:
        return QStringLiteral("File not found");
    case err::kInvalidPropertyValue:
        return QStringLiteral("Invalid property value");
    default:
        // Numbers without a case share this text, 75 among them, so LogService passes its own
        // description.
        return QStringLiteral("Application-defined or object-defined error");
    }
}

PlatformError PlatformError::standard(qint32 number, QString source)
{
    return PlatformError(number, standardText(number), std::move(source));
}

} // namespace scrivio
