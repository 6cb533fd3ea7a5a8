#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>

class LogRows;
class QPainter;
class QWidget;

// How a row of the message log is laid out and drawn, in the font and palette of the widget that
// shows it: on one line that never wraps, C0 controls and DEL as their control pictures, the
// dropped-characters row dimmed. A row of up to ExactLineLength characters is laid out whole;
// of a longer one only the slice that shows, starting at the column the horizontal offset gives
// at the average character width. Where it is drawn and what is scrolled is the view's.
class LogRowLayout final
{
public:
    static constexpr qsizetype ExactLineLength = 1000;
    static constexpr int LeftMargin = 3; // between the viewport's edge and column 0

    struct Row
    {
        std::unique_ptr<QTextLayout> layout;
        QString text;         // the columns laid out, as in the log
        qsizetype from = 0;   // first column laid out
        qsizetype to = 0;     // one past the last column laid out
        qsizetype length = 0; // the row's length
        qreal x = 0;          // where column `from` sits, in viewport coordinates
    };

    LogRowLayout(const LogRows &rows, const QWidget &widget);

    // After the widget's font changed.
    void updateMetrics();
    int lineHeight() const { return m_lineHeight; }
    int charWidth() const { return m_charWidth; } // the font's average

    // The row as it shows with the view scrolled scrollX pixels across a viewport that wide.
    Row layoutRow(qsizetype row, int scrollX, int viewportWidth) const;
    // Columns from to `to` of the row, with column `from` at x.
    Row layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const;

    // Without a font that has the control pictures they would all show as the same box, so then
    // their cells are widened and drawControlNames() writes the control's name in each.
    bool drawsControlNames() const { return m_drawControlNames; }
    void drawControlNames(
        QPainter *painter, const Row &row, qreal y, qsizetype selFrom, qsizetype selTo) const;

    // A line's text as painted: C0 controls and DEL become their control pictures.
    static QString displayText(QStringView text);
    static bool isShownAsPicture(QChar c);

private:
    // Found out when a row with a control character is first laid out, not at start-up: asking
    // the fonts for the control pictures is slow.
    void probeControlPictures() const;

    const LogRows &m_rows;
    const QWidget &m_widget;
    int m_lineHeight = 1;
    int m_charWidth = 1;
    mutable bool m_controlsProbed = false;
    mutable bool m_drawControlNames = false;
    mutable QFont m_controlNameFont;
    mutable qreal m_controlSpacing = 0;
};
