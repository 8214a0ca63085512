#pragma once

#include <QtGlobal>

namespace scrivio
{

// The toolbar's button table: the buttons in the order they are added, each with its style
// (0 normal, 2 member of the button group, 3 separator), tooltip, caption text and the condition
// under which the row is present.
struct ButtonRow {
    enum Condition { Always, Thumbs, Bookmark };
    const char *key;
    qint32 style;
    const char *tooltip;
    const char *caption;
    Condition condition;
};

inline constexpr ButtonRow kButtonTable[] = {
    {"THUMBS", 0, "View thumbnails", "Thumbs", ButtonRow::Thumbs},
    {"sep0", 3, "", "", ButtonRow::Thumbs},
    {"PRINT", 0, "Print document", "Print", ButtonRow::Always},
    {"QUICKPRINT", 0, "Print current page", "Quick Print", ButtonRow::Always},
    {"CANCEL", 0, "Cancel transfer", "Cancel", ButtonRow::Always},
    {"sep1", 3, "", "", ButtonRow::Always},
    {"PAN", 2, "Pan image", "Pan", ButtonRow::Always},
    {"SELECTION", 2, "Zoom to selection", "Zoom", ButtonRow::Always},
    {"sep2", 3, "", "", ButtonRow::Always},
    {"ROTL", 0, "Rotate left", "Rotate", ButtonRow::Always},
    {"ROTR", 0, "Rotate right", "Rotate", ButtonRow::Always},
    {"sep3", 3, "", "", ButtonRow::Always},
    {"PAGEPREV", 0, "Previous page", "Prev", ButtonRow::Always},
    {"PAGENEXT", 0, "Next page", "Next", ButtonRow::Always},
    {"PAGEGOTO", 0, "Goto page", "Goto", ButtonRow::Always},
    {"sep4", 3, "", "", ButtonRow::Always},
    {"FITHEIGHT", 0, "Fit height", "Fit Height", ButtonRow::Always},
    {"FITWIDTH", 0, "Fit width", "Fit Width", ButtonRow::Always},
    {"sep5", 3, "", "", ButtonRow::Bookmark},
    {"STAR", 0, "Bookmark Page", "Bookmark", ButtonRow::Bookmark},
};

} // namespace scrivio
