/*
 * Compares printer names after normalising them; choose() does this to the current and installed
 * names but not to target, so target must arrive already upper-cased and at most 31 characters
 * long, or nothing matches.
 */
#include "PrinterSelection.h"

namespace scrivio
{

QString PrinterSelection::printerNameOf(const QString &deviceName)
{
    return deviceName.left(kNameLength).toUpper();
}

QString PrinterSelection::recordDeviceName(const QString &recordName)
{
    const qsizetype zero = recordName.indexOf(QChar(0));
    return (zero < 0 ? recordName : recordName.left(zero)).toUpper();
}

qsizetype PrinterSelection::choose(const QString &currentName, const QString &target, const QStringList &installedNames)
{
    if (printerNameOf(currentName) == target)
        return -1;
    for (qsizetype i = 0; i < installedNames.size(); ++i) {
        if (printerNameOf(installedNames.at(i)) == target)
            return i;
    }
    return -1;
}

} // namespace scrivio
