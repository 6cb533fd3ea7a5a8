#pragma once

#include <QIcon>

// The window icon: a 16 x 16 and a 24 x 24 image, drawn here.
QIcon pelorinIcon();
