#include "main_window/frame_box.h"

#include "main_window/style_images.h"

#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTransform>

namespace pelorin {

FrameBox::FrameBox(const QString &title, QWidget *parent)
    : QGroupBox(title, parent)
{
    preloadGroupBoxFrame(style());
}

void FrameBox::setCaptionFont(const QFont &font)
{
    m_captionFont = font;
    update();
}

QFont FrameBox::captionFont() const { return m_captionFont.value_or(font()); }

// What QGroupBox::paintEvent does, with the caption's font, and the caption drawn in device
// pixels. A font with no bold face of its own is emboldened by an amount that goes with its size
// in logical pixels; scaled up to a high-DPI screen, the strokes would be bold by a logical
// pixel's fraction only and look regular at 1.5 or 2 times. Laid out at its size in device
// pixels, the caption is as bold at every scale factor.
void FrameBox::paintEvent(QPaintEvent * /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QFont caption = captionFont();
    painter.setFont(caption);
    option.fontMetrics = QFontMetrics(caption);
    const QRect label = style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                QStyle::SC_GroupBoxLabel, this);
    const bool drawCaption = (option.subControls & QStyle::SC_GroupBoxLabel)
                             && !option.text.isEmpty();
    option.subControls &= ~QStyle::SC_GroupBoxLabel;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
    if (!drawCaption)
        return;

    // The scale from the box's pixels to the device's: the screen's, or an image's it is
    // rendered into.
    const QTransform toDevice = painter.deviceTransform();
    const qreal ratio = toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0
                            ? toDevice.m11()
                            : 1.0;
    QFont devicePixels = caption;
    devicePixels.setPointSizeF(caption.pointSizeF() * ratio);
    // Hinted at its own size the caption can come out a little wider than laid out: not cut off.
    int alignment = int(option.textAlignment) | Qt::TextShowMnemonic | Qt::TextDontClip;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
        alignment |= Qt::TextHideMnemonic;
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    painter.setFont(devicePixels);
    const QRectF area(QPointF(label.topLeft()) * ratio, QSizeF(label.size()) * ratio);
    style()->drawItemText(&painter, area.toAlignedRect(), alignment, option.palette,
                          option.state & QStyle::State_Enabled, option.text, QPalette::WindowText);
    painter.restore();
}

} // namespace pelorin
