#pragma once

#include <QString>

#include <exception>

namespace scrivio
{

// The error a failing step raises: what the platform would have raised in the same place.
// Numbers are signed 32-bit; the protocol's own numbers lie above 0x80040000 and so are negative.
class PlatformError : public std::exception
{
public:
    PlatformError() = default;
    PlatformError(
        qint32 number, QString description, QString source = {}, QString helpFile = {}, qint32 helpContext = 0);

    qint32 number() const { return mNumber; }
    const QString &description() const { return mDescription; }
    const QString &source() const { return mSource; }
    const QString &helpFile() const { return mHelpFile; }
    qint32 helpContext() const { return mHelpContext; }

    const char *what() const noexcept override { return mWhat.constData(); }

    // The platform's standard texts for the numbers the control raises itself.
    static QString standardText(qint32 number);
    // An error with the platform's standard text for its number.
    static PlatformError standard(qint32 number, QString source = {});

private:
    qint32 mNumber = 0;
    QString mDescription;
    QString mSource;
    QString mHelpFile;
    qint32 mHelpContext = 0;
    QByteArray mWhat;
};

// Numbers the platform raises.
namespace err
{
    inline constexpr qint32 kInvalidArgument = 5;
    inline constexpr qint32 kOverflow = 6;
    inline constexpr qint32 kOutOfMemory = 7;
    inline constexpr qint32 kSubscript = 9;
    inline constexpr qint32 kInternal = 51;
    inline constexpr qint32 kTypeMismatch = 13;
    inline constexpr qint32 kFileNotFound = 53;
    inline constexpr qint32 kInvalidPropertyValue = 380;
    inline constexpr qint32 kObjectErrorBase = qint32(0x80040000u);
    // Transport failures of a download.
    inline constexpr qint32 kHostNotFound = qint32(0x80072EE7u);
    inline constexpr qint32 kCannotConnect = qint32(0x80072EFDu);
    inline constexpr qint32 kTimedOut = qint32(0x80072EE2u);
    inline constexpr qint32 kCancelled = qint32(0x80074004u);
    // Nearest equivalents for the other transport failures.
    inline constexpr qint32 kInvalidUrl = qint32(0x80072EE5u);
    inline constexpr qint32 kUnrecognizedScheme = qint32(0x80072EE6u);
    inline constexpr qint32 kInternetInternal = qint32(0x80072EE4u);
    inline constexpr qint32 kConnectionAborted = qint32(0x80072EFEu);
    inline constexpr qint32 kConnectionReset = qint32(0x80072EFFu);
    inline constexpr qint32 kInvalidServerResponse = qint32(0x80072F78u);
    inline constexpr qint32 kRedirectFailed = qint32(0x80072F7Cu);
    inline constexpr qint32 kSecureChannel = qint32(0x80072F7Du);
    inline constexpr qint32 kProxyUnreachable = qint32(0x80072F85u);
    inline constexpr qint32 kLoginFailure = qint32(0x80072EEFu);
    inline constexpr qint32 kResourceNotFound = qint32(0x80070002u);
    inline constexpr qint32 kAccessDenied = qint32(0x80070005u);
    inline constexpr qint32 kWriteFault = qint32(0x8007001Du);
} // namespace err

} // namespace scrivio
