#include "frame_box.h"

#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <qdrawutil.h>

#include <iterator>

namespace {

// Fusion's fusion_groupbox.png (98 x 38) with the middle of each edge, the same pixel over and
// over, cut down to one. ARGB, not premultiplied.
constexpr int ImageWidth = 98;
constexpr int ImageHeight = 38;
constexpr int PatchSide = 13;
constexpr int PatchMargin = 6;
constexpr quint32 Patch[] = {
    0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff,
    0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, //
    0x00ffffff, 0x0d272727, 0x345d5d5d, 0x346c6c6c, 0x32757575, 0x32757575, 0x32757575,
    0x32757575, 0x32757575, 0x32757575, 0x346c6c6c, 0x37666666, 0x0c151515, //
    0x00ffffff, 0x39626262, 0x1f5a5a5a, 0x0a000000, 0x08000000, 0x07000000, 0x07000000,
    0x07000000, 0x07000000, 0x08000000, 0x0a000000, 0x1e5e5e5e, 0x355b5b5b, //
    0x00ffffff, 0x346c6c6c, 0x09000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x09000000, 0x346c6c6c, //
    0x00ffffff, 0x32757575, 0x08000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x08000000, 0x32757575, //
    0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575, //
    0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575, //
    0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575, //
    0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575, //
    0x00ffffff, 0x32757575, 0x08000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x08000000, 0x32757575, //
    0x00ffffff, 0x346c6c6c, 0x09000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
    0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x09000000, 0x346c6c6c, //
    0x00ffffff, 0x355b5b5b, 0x1e5e5e5e, 0x0a000000, 0x08000000, 0x07000000, 0x07000000,
    0x07000000, 0x07000000, 0x08000000, 0x0a000000, 0x1f5a5a5a, 0x39626262, //
    0x00ffffff, 0x0c151515, 0x37666666, 0x346c6c6c, 0x32757575, 0x32757575, 0x32757575,
    0x32757575, 0x32757575, 0x32757575, 0x346c6c6c, 0x345d5d5d, 0x0d272727, //
};
static_assert(std::size(Patch) == PatchSide * PatchSide);

QPixmap patch()
{
    const QString key = QStringLiteral("pelorin-frame-box");
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Grown back to the image's own size: scaled from one pixel, the edges would blend a
        // shade differently.
        QImage image(ImageWidth, ImageHeight, QImage::Format_ARGB32);
        const auto from = [](int at, int size) {
            return at < PatchMargin           ? at
                   : at >= size - PatchMargin ? at - size + PatchSide
                                              : PatchMargin;
        };
        for (int y = 0; y < ImageHeight; ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < ImageWidth; ++x)
                row[x] = Patch[(from(y, ImageHeight) * PatchSide + from(x, ImageWidth))];
        }
        pixmap = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// Fusion leaves this much room between the caption and the top edge of its frame.
constexpr int FusionFrameTopMargin = 3;

} // namespace

FrameBox::FrameBox(const QString &title, QWidget *parent)
    : QGroupBox(title, parent)
{}

void FrameBox::setCaptionFont(const QFont &font)
{
    m_captionFont = font;
    update();
}

QFont FrameBox::captionFont() const { return m_captionFont.value_or(font()); }

// What QGroupBox::paintEvent does, with the caption's font, and under Fusion the frame drawn here.
void FrameBox::paintEvent(QPaintEvent * /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QFont caption = captionFont();
    painter.setFont(caption);
    option.fontMetrics = QFontMetrics(caption);
    if (style()->name() != QLatin1String("fusion") || isCheckable() || isFlat()) {
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        return;
    }
    // The frame where Fusion puts it, then the caption by the style itself.
    const QRect frameArea = style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                    QStyle::SC_GroupBoxFrame, this);
    const int top = title().isEmpty()
                        ? FusionFrameTopMargin
                        : qMax(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option,
                                                    this),
                               option.fontMetrics.height())
                              + FusionFrameTopMargin;
    const QMargins margins(PatchMargin, PatchMargin, PatchMargin, PatchMargin);
    qDrawBorderPixmap(&painter, frameArea.adjusted(0, top, 0, 0), margins, patch());
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}
