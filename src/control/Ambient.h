#pragma once

#include <QColor>
#include <QFont>

namespace scrivio
{

// The container's ambient properties as the control reads them: the initial font, the
// background colour copied on an ambient change, and whether the container is in user mode
// (false in design mode, where the control's input handlers do nothing).
struct Ambient {
    QFont Font;
    QColor BackColor;
    bool UserMode = true;
};

} // namespace scrivio
