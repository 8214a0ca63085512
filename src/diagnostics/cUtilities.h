#pragma once

#include "GivenOrOwn.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

namespace scrivio
{

class cErrObject;

// Small routines shared by the control, the thumbnail window and the print dialog: user and
// machine names, membership tests, file sizes, download status texts and padding. The toolbar
// routines work on widgets and live with the control's toolbar.
class cUtilities
{
public:
    cUtilities();
    ~cUtilities();

    void setERRR(cErrObject *errors);
    // The error object; the first read without one set creates a private one (no log attached).
    cErrObject *ERRR();

    // The user the process runs as; "<error N>" if that cannot be found out.
    static QString GetNTLogin();
    // The computer's network name; "<error N>" if that cannot be found out.
    static QString GetWorkstationID();
    // An array is any sequential container in the variant (QVariantList, QStringList, QList<T>,
    // QByteArray), its elements compared as text with the key; a keyed collection is any
    // associative one (QVariantMap, QHash<QString, T>, ...), its keys matched without regard to
    // case. Anything else (a text, a number, nothing) gives false. Never raises.
    static bool ElementExists(const QVariant &container, const QString &key);
    // Size in kilobytes (bytes / 1024); 0 when the size cannot be read.
    static float GetFileSize(const QString &path);
    static QString StatusCodeToText(qint32 code);
    // True for an array (as ElementExists reads them) with at least one element.
    static bool HasElements(const QVariant &value);
    // Trims spaces at both ends, then pads on the right with the first character of fill up to
    // width; never shortens. An empty fill with padding needed is error 5.
    static QString PadString(const QString &text, qint16 width, const QString &fill);

private:
    GivenOrOwn<cErrObject> mErrors;
};

} // namespace scrivio
