#pragma once

#include <QByteArray>

// The control's persisted properties, in bag order: what Designer must show and store in a form.
// Three are not edited as they stand: BackColor and ForeColor are edited as colours (the
// properties designerEditsAs names), and the key text is kept out of forms.
inline constexpr const char *kPersistedProperties[] = {"BackColor",
    "ForeColor",
    "Enabled",
    "Font",
    "EngineAddress",
    "LogFileName",
    "FetchDelay",
    "ResizeDelay",
    "BorderStyle",
    "PrintCaption",
    "PrintCoverSheet",
    "PrintUserName",
    "PrintItemDesc",
    "PrintFee",
    "Delimiter",
    "PublicKey",
    "EncBytes",
    "PrintPageNums",
    "PrintImageDesc",
    "PrintCapFontSize",
    "ThumbsAvailable",
    "DfPrintAllPages",
    "DfPrintPaperSize",
    "PrintPageNumStyle",
    "BookmarkAvailable",
    "MinLogLevel",
    "PrefetchPages"};

// The property Designer edits instead of a persisted one: nullptr when it edits the property itself,
// "" when it does not edit it at all.
inline const char *designerEditsAs(const char *persisted)
{
    if (qstrcmp(persisted, "BackColor") == 0)
        return "backgroundColor";
    if (qstrcmp(persisted, "ForeColor") == 0)
        return "foregroundColor";
    if (qstrcmp(persisted, "PublicKey") == 0)
        return "";
    return nullptr;
}
