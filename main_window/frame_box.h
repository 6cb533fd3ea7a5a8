#pragma once

#include <QGroupBox>

// A group box that looks exactly like Fusion's but starts faster. Fusion draws the frame from a
// PNG in Qt's resources, and the first time a process reads one, Qt's image reader looks through
// every image-format plugin installed: about 5 ms of start-up, to draw one light-grey outline.
// This box draws the same pixels from a nine-patch held in code; under any other style it is an
// ordinary group box.
class FrameBox final : public QGroupBox
{
    Q_OBJECT

public:
    explicit FrameBox(const QString &title, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
