// Paint and page costs of the message log's view by what the visible rows hold: plain text, lines
// of alternating controls and letters, bidi controls, combining marks. Prints `key value` lines
// (milliseconds per full repaint and per Page Down); not a test.
#include "app/program_fonts.h"
#include "main_window/message_log.h"
#include "main_window/message_log_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelorin;

namespace {

QString repeatLine(const QString &unit, qsizetype length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    s.truncate(length);
    return s;
}

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char *name, const QString &unit, qsizetype length)
{
    MessageLog log;
    MessageLogView view(&log);
    view.setFont(programFonts().window);
    view.resize(351, 261);
    for (int i = 0; i < 2000; ++i)
        log.AppendEntry(repeatLine(unit, length));
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->repaint();

    std::vector<double> paint;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        view.viewport()->repaint();
        paint.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::vector<double> page;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        view.viewport()->repaint();
        page.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("%s_paint_ms %.3f\n%s_page_ms %.3f\n", name, medianMs(paint), name, medianMs(page));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype length = 1000;
    measure("plain", QStringLiteral("abcdefgh "), length);
    measure("alternating_c0",
            QString::fromUtf16(u"\x01"
                               "a"),
            length);
    measure("alternating_bidi",
            QString::fromUtf16(u"\u202e"
                               "a"),
            length);
    measure("alternating_c1",
            QString::fromUtf16(u"\u0085"
                               "a"),
            length);
    measure("combining", QString::fromUtf16(u"a\u0301\u0302\u0303\u0304"), length);
    return 0;
}
