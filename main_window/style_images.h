#pragma once

#include <QString>

class QStyle;

namespace pelorin {

// Fusion draws a group box's frame from an image in Qt's resources, which it loads with
// QPixmap's file constructor the first time it paints one. The first image a process reads that
// way has QImageReader offer it to every image-format plugin installed, and so load each of them
// (with Qt Svg and libjpeg) before the built-in PNG reader takes it: milliseconds of the window's
// first paint for one small PNG.
//
// With `style` Fusion, this reads that image with the PNG reader alone and puts it in
// QPixmapCache under the key QPixmap looks it up by, so that Fusion finds it there; the pixels
// are the same. Anything else it leaves alone, and so it does when the image is cached already.
// Call it in the GUI thread, before the first frame.
void preloadGroupBoxFrame(const QStyle *style);

// Fusion's group box frame image.
inline const QString GroupBoxFrameImage = QStringLiteral(
    ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");

// The key under which QPixmap's file loading caches the file at `path`; the test of
// preloadGroupBoxFrame checks that it is still the one Qt uses.
QString pixmapCacheKeyOfFile(const QString &path);

} // namespace pelorin
