#pragma once

#include <QFont>
#include <QGroupBox>

#include <optional>

// A group box that looks exactly like Fusion's but starts faster. Fusion draws the frame from a
// PNG in Qt's resources, and the first time a process reads one, Qt's image reader looks through
// every image-format plugin installed: about 5 ms of start-up, to draw one light-grey outline.
// This box draws the same pixels from a nine-patch held in code; under any other style the style
// draws the frame.
//
// Its caption has a font of its own. The box's font() stays the one it inherits, and so do the
// controls inside it: given the caption's font, the box would pass it on to every one of them,
// and each would have to set the window's font back, laying its text out twice.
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
