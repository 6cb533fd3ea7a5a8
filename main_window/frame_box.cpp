#include "main_window/frame_box.h"

#include "main_window/style_images.h"

#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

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

// What QGroupBox::paintEvent does, with the caption's font.
void FrameBox::paintEvent(QPaintEvent * /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QFont caption = captionFont();
    painter.setFont(caption);
    option.fontMetrics = QFontMetrics(caption);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

} // namespace pelorin
