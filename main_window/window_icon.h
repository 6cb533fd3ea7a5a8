#pragma once

#include <QIcon>
#include <QImage>

namespace pelorin {

// The program's icon, drawn here: two sockets facing each other across a link, with a spark of
// data between them. desktop/pelorin.svg is the same drawing for the desktop's icon theme.

// The window icon: 16 x 16 and 24 x 24 images, and 32 x 32 and 48 x 48 ones for high-DPI screens.
QIcon pelorinIcon();

// The icon drawn at size x size pixels, on a transparent background.
QImage pelorinIconImage(int size);

} // namespace pelorin
