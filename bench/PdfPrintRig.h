#pragma once

#include "RasterView.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cPrinter.h"

#include <QFile>
#include <QString>

namespace scrivio::bench
{

// Page files printed into one PDF file as the control prints them: the imaging helper on an
// 800 x 600 view, writing on the PDF printer. ready() is false when the PDF printer cannot take
// the file.
struct PdfPrintRig {
    explicit PdfPrintRig(const QString &pdf)
    {
        QFile::remove(pdf);
        mReady = cPrinter::UsePrinterOption(QStringLiteral("pdf:") + pdf);
        view.resize(800, 600);
        lead.setImageWindow(&view);
        lead.setPrinterObject(&printer);
        lead.setERRR(&errors);
    }
    bool ready() const { return mReady; }

    cErrObject errors;
    RasterView view;
    cPrinter printer;
    cLeadImageFunctions lead;

private:
    bool mReady = false;
};

} // namespace scrivio::bench
