#include "main_window/style_images.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>

#include <cstring>

namespace pelorin {

namespace {

// A value's bytes in memory order, each as its low hex digit, then its high one: how QPixmap
// writes the numbers of its file cache keys.
template<typename T> void appendNibbles(QString &out, T value)
{
    static constexpr char Digits[] = "0123456789abcdef";
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (const unsigned char b : bytes) {
        out += QLatin1Char(Digits[b & 0xf]);
        out += QLatin1Char(Digits[b >> 4]);
    }
}

} // namespace

QString pixmapCacheKeyOfFile(const QString &path)
{
    const QFileInfo info(path);
    QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath();
    appendNibbles(key, uint(info.lastModified().toSecsSinceEpoch()));
    appendNibbles(key, quint64(info.size()));
    appendNibbles(key, uint(0)); // QPlatformPixmap::PixmapType, what a new QPixmap has
    return key;
}

void preloadGroupBoxFrame(const QStyle *style)
{
    if (style == nullptr
        || style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return;
    const QString key = pixmapCacheKeyOfFile(GroupBoxFrameImage);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return;
    QImageReader reader(GroupBoxFrameImage, "png");
    reader.setAutoDetectImageFormat(false); // the built-in reader, no plugin asked
    const QImage image = reader.read();
    if (!image.isNull())
        QPixmapCache::insert(key, QPixmap::fromImage(image));
}

} // namespace pelorin
