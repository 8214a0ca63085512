#pragma once

#include <QString>
#include <QStringList>

namespace scrivio
{

// One printed document as the page composition takes it: the page files (their first EncBytes
// bytes scrambled), a label per page, the texts of the cover sheet and the page caption, and how
// each page is sized.
struct PrintDocRequest {
    QStringList pages;
    qint32 EncBytes = 0;
    QStringList labels;
    QString caption;
    QString userName;
    QString machineName;
    QString imageDesc;
    QString itemDesc;
    QString fee;
    bool coverSheet = false;
    qint16 captionFontSize = 10;
    qint32 printSize = 0; // 0 fit to page, 1 full size, 2 current view only
};

} // namespace scrivio
