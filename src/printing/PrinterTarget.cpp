/*
 * Builds the PDF printer's record; file must not be empty, because isPdf() tells PDF printers by
 * pdfFile alone.
 */
#include "PrinterTarget.h"

namespace scrivio
{

PrinterTarget PrinterTarget::pdf(const QString &file, bool isDefault)
{
    PrinterTarget target;
    target.deviceName = pdfDeviceName();
    target.driverName = QStringLiteral("PDF");
    target.portName = file;
    target.pdfFile = file;
    target.pdfFileIsDefault = isDefault;
    return target;
}

} // namespace scrivio
