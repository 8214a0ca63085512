// The shared library's own translation unit. Its contents come from the static libraries linked
// into it; this file only gives the target a source and names the exported class's header.
#include "ImageView.h"
