#pragma once

#include "main_window/frm_main.h"

#include <QString>

namespace pelorin {

// The fonts the program draws its window in: Tahoma 8.25 pt, and the frame's caption in Tahoma
// 6.75 pt bold, where the machine has Tahoma; DejaVu Sans otherwise.
WindowFonts programFonts();

// Tahoma's family where the machine has it: installed, or in the folder where Debian's
// fonts-wine puts it and fontconfig does not look (it is loaded from there). Empty without.
QString tahomaFamily();

// The window's fonts in `family`; with an empty family, in DejaVu Sans, the closest sans serif
// Debian always has. Every caption fits its control in either.
WindowFonts windowFonts(const QString &family);

} // namespace pelorin
