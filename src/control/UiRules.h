#pragma once

#include <QString>
#include <QStringList>

namespace scrivio
{

// The enabling rules of the toolbar and the page text, as plain functions of the control state.
struct UiRules {
    struct State {
        qint32 docID = 0;
        qint16 page = 0;
        qint16 pageCount = 0;
        bool initialContact = false;
        qsizetype pendingRequests = 0;
    };

    // Keys in the order the rules are applied.
    static const QStringList &keys();
    // A document page can be worked on: page > 0, document > 0 and the initial contact made.
    static bool ready(const State &s) { return s.page > 0 && s.docID > 0 && s.initialContact; }
    static bool enabled(const QString &key, const State &s);
    // "Page " + page + " of " + page count.
    static QString pageText(const State &s);
};

} // namespace scrivio
