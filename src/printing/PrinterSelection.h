#pragma once

#include <QString>
#include <QStringList>

namespace scrivio
{

// The rule that turns the device chosen in the printer dialog into the application's current
// printer: names are compared upper-cased on their first 31 characters, and the first installed
// printer that matches becomes current unless the current printer matches already.
class PrinterSelection
{
public:
    static constexpr qsizetype kNameLength = 31;

    // Upper-cased first 31 characters of a printer's device name.
    static QString printerNameOf(const QString &deviceName);
    // A device-mode record's device name: up to (not including) its first zero character, upper-cased.
    static QString recordDeviceName(const QString &recordName);
    // Index in installedNames of the printer that becomes current, or -1 when nothing changes
    // (the current printer already matches target, or no installed printer does).
    static qsizetype choose(const QString &currentName, const QString &target, const QStringList &installedNames);
};

} // namespace scrivio
