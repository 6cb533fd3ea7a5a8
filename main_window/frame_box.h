#pragma once

#include <QFont>
#include <QGroupBox>

#include <optional>

namespace pelorin {

// A group box whose caption has a font of its own. The box's font() stays the one it inherits,
// and so do the controls inside it: given the caption's font, the box would pass it on to every
// one of them, and each would have to set the window's font back, laying its text out twice.
class FrameBox final : public QGroupBox
{
    Q_OBJECT

public:
    explicit FrameBox(const QString &title, QWidget *parent = nullptr);

    void setCaptionFont(const QFont &font);
    QFont captionFont() const; // font() until one is set

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QFont> m_captionFont;
};

} // namespace pelorin
