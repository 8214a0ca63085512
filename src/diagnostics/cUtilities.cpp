/*
 * Answers small questions about the user, the machine, files and variants without keeping state,
 * apart from the error object, which is either set from outside or created on first read. Failures
 * mostly come back as ordinary values: a text with an error number, false or 0. PadString is the
 * exception and throws when it must pad with an empty fill. ElementExists and HasElements share
 * isArray, so both agree on what counts as an array.
 */
#include "cUtilities.h"

#include "PlatformError.h"
#include "cErrObject.h"

#include <QAssociativeIterable>
#include <QFileInfo>
#include <QSequentialIterable>
#include <QSysInfo>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace scrivio
{

cUtilities::cUtilities() = default;
cUtilities::~cUtilities() = default;

void cUtilities::setERRR(cErrObject *errors)
{
    mErrors.set(errors);
}

cErrObject *cUtilities::ERRR()
{
    return mErrors.get();
}

QString cUtilities::GetNTLogin()
{
    // getpwuid may leave errno alone when it finds no entry, so it is cleared first; a stale value
    // could otherwise end up in the error text. If it is still 0 at the end, 1 is reported.
    errno = 0;
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        return user;
    return QStringLiteral("<error %1>").arg(errno ? errno : 1);
}

QString cUtilities::GetWorkstationID()
{
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        return QStringLiteral("<error 1>");
    return host;
}

namespace
{

    // Arrays are the sequential containers a QVariant can hold (QVariantList, QStringList, QList<T>,
    // QByteArray as a byte array); a text is not an array.
    bool isArray(const QVariant &value)
    {
        return value.isValid() && value.typeId() != QMetaType::QString && value.canView<QSequentialIterable>();
    }

} // namespace

bool cUtilities::ElementExists(const QVariant &container, const QString &key)
{
    if (isArray(container)) {
        if (container.typeId() == QMetaType::QByteArray) {
            // Bytes are compared as unsigned decimal numbers: byte 0xFF matches the key 255 and
            // not -1, and the key A does not match byte 65.
            for (const char byte : container.toByteArray()) {
                if (QString::number(static_cast<unsigned char>(byte)) == key)
                    return true;
            }
            return false;
        }
        const QSequentialIterable array = container.value<QSequentialIterable>();
        for (const QVariant &element : array) {
            // This match is case-sensitive, unlike the keyed one below. An element with no text
            // form converts to an empty string and so matches an empty key.
            if (element.toString() == key)
                return true;
        }
        return false;
    }
    // A keyed collection: its keys match without regard to case, as the platform's collections do.
    if (container.isValid() && container.canView<QAssociativeIterable>()) {
        const QAssociativeIterable collection = container.value<QAssociativeIterable>();
        for (auto it = collection.begin(); it != collection.end(); ++it) {
            if (it.key().toString().compare(key, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

float cUtilities::GetFileSize(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return 0.0f;
    // The byte count becomes a float before the division, so 1536 bytes give 1.5, while sizes
    // above 16777216 bytes may be rounded.
    return static_cast<float>(info.size()) / 1024.0f;
}

QString cUtilities::StatusCodeToText(qint32 code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Error");
    case 1:
        return QStringLiteral("FindingResource");
    case 2:
        return QStringLiteral("Connecting");
    case 3:
        return QStringLiteral("Redirecting");
    case 4:
        return QStringLiteral("BeginDownloadData");
    case 5:
        return QStringLiteral("DownloadingData");
    case 6:
        return QStringLiteral("EndDownloadData");
    case 10:
        return QStringLiteral("UsingCachedCopy");
    case 11:
        return QStringLiteral("SendingRequest");
    case 13:
        return QStringLiteral("MIMETypeAvailable");
    case 14:
        return QStringLiteral("CacheFileNameAvailable");
    case 15:
        return QStringLiteral("BeginSyncOperation");
    case 16:
        return QStringLiteral("EndSyncOperation");
    // The numbering has gaps: 7, 8, 9 and 12 also end here, so 7 gives UNKNOWN STATUS CODE: 7.
    default:
        return QStringLiteral("UNKNOWN STATUS CODE: ") + QString::number(code);
    }
}

bool cUtilities::HasElements(const QVariant &value)
{
    if (!isArray(value))
        return false;
    if (value.typeId() == QMetaType::QByteArray)
        return !value.toByteArray().isEmpty();
    return value.value<QSequentialIterable>().size() > 0;
}

QString cUtilities::PadString(const QString &text, qint16 width, const QString &fill)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    // Only the space character is trimmed; tabs stay. With width 5 and fill *-, a text of ab
    // between spaces has 3 missing and becomes ab***.
    QString trimmed = text.mid(begin, end - begin);
    const qsizetype missing = width - trimmed.size();
    if (missing >= 1) {
        if (fill.isEmpty())
            throw PlatformError::standard(err::kInvalidArgument);
        trimmed.append(QString(missing, fill.at(0)));
    }
    return trimmed;
}

} // namespace scrivio
