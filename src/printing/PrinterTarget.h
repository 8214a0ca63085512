#pragma once

#include <QString>

namespace scrivio
{

// One printer as the application knows it: an installed print queue, or the PDF printer that
// writes each document into a file. The application's current printer is one of these.
struct PrinterTarget {
    QString deviceName;
    QString driverName;
    QString portName;
    // Non-empty for the PDF printer: the file its documents are written to.
    QString pdfFile;
    // True when nobody named the file (no printer is installed and the container chose none):
    // documents then never overwrite an existing file.
    bool pdfFileIsDefault = false;

    // The device name every PDF printer reports.
    static QString pdfDeviceName() { return QStringLiteral("Print to PDF"); }
    static PrinterTarget pdf(const QString &file, bool isDefault = false);

    bool isPdf() const { return !pdfFile.isEmpty(); }
    bool operator==(const PrinterTarget &) const = default;
};

} // namespace scrivio
