/*
 * Decides from a snapshot of the control's state which toolbar keys are enabled, and writes the
 * page text.
 */
#include "UiRules.h"

namespace scrivio
{

const QStringList &UiRules::keys()
{
    static const QStringList list = {QStringLiteral("THUMBS"),
        QStringLiteral("PRINT"),
        QStringLiteral("QUICKPRINT"),
        QStringLiteral("CANCEL"),
        QStringLiteral("PAGEGOTO"),
        QStringLiteral("ROTR"),
        QStringLiteral("ROTL"),
        QStringLiteral("FITHEIGHT"),
        QStringLiteral("FITWIDTH"),
        QStringLiteral("PAN"),
        QStringLiteral("SELECTION"),
        QStringLiteral("PAGENEXT"),
        QStringLiteral("PAGEPREV"),
        QStringLiteral("STAR")};
    return list;
}

bool UiRules::enabled(const QString &key, const State &s)
{
    // Tested before ready, because requests can be pending while no page can be worked on yet.
    if (key == QLatin1String("CANCEL"))
        return s.pendingRequests > 0;
    // On page 3 of 3 this is false, on page 2 of 3 true.
    if (key == QLatin1String("PAGENEXT"))
        return ready(s) && s.pageCount > 0 && s.page < s.pageCount;
    if (key == QLatin1String("PAGEPREV"))
        return ready(s) && s.page > 1;
    // Other keys, including ones not in keys(), need just a ready page.
    return ready(s);
}

QString UiRules::pageText(const State &s)
{
    return QStringLiteral("Page %1 of %2").arg(s.page).arg(s.pageCount);
}

} // namespace scrivio
