// Paint and page costs of the message log's view by what the visible rows hold: plain text, lines
// of alternating controls and letters, bidi controls, combining marks stacked in clusters of every
// size, random bytes, 3- and 4-byte text, mixed-script text, emoji sequences, and one line of
// 64 Mi characters. Prints `key value` lines (milliseconds per full repaint and per Page Down; for
// the long lines, per repaint at the far end and per End or Home with its repaint; for rows of
// 1,000, also per End or Home, which scrolls across the rows); not a test.
//
//     bench_log_paint [CLASS...]   # every class without arguments
#include "app/program_fonts.h"
#include "bench/stream_pattern.h"
#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "text/utf8_stream.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace pelorin;

namespace {

constexpr qsizetype RowLength = 1000;
constexpr int Rows = 2000;
constexpr int Reps = 15;

QString repeatLine(const QString &unit, qsizetype length)
{
    QString s;
    s.reserve(length + unit.size());
    while (s.size() < length)
        s += unit;
    s.truncate(length);
    if (s.back().isHighSurrogate())
        s.chop(1);
    return s;
}

// A base letter and `marks` combining marks above it (U+0300 to U+036F in turn), repeated.
QString stackedMarks(int marks, qsizetype length)
{
    QString unit(QLatin1Char('a'));
    for (int i = 0; i < marks; ++i)
        unit += QChar(char16_t(0x300 + i % 0x70));
    return repeatLine(unit, length);
}

// Bytes of one of the benchmark peers' patterns as the log gets them.
QString patternText(bench::Pattern pattern, std::size_t bytes, bool dropLineBreaks)
{
    std::vector<char> raw(bytes);
    bench::fillPattern(pattern, 0, raw.data(), raw.size());
    if (dropLineBreaks)
        std::replace_if(
            raw.begin(), raw.end(), [](char c) { return c == '\n' || c == '\r'; }, 'x');
    Utf8Stream stream;
    QString text = stream.decode(QByteArrayView(raw.data(), qsizetype(raw.size())));
    text += stream.finish();
    return text;
}

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct View
{
    MessageLog log;
    MessageLogView view{&log};

    View()
    {
        view.setFont(programFonts().window);
        view.resize(351, 261);
    }
    void show()
    {
        view.show();
        QCoreApplication::processEvents();
        view.viewport()->repaint();
    }
    double timed(const std::function<void()> &step)
    {
        QElapsedTimer t;
        t.start();
        step();
        return double(t.nsecsElapsed()) / 1e6;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&view, &press);
        view.viewport()->repaint();
    }
    double repaintMs()
    {
        std::vector<double> v;
        for (int i = 0; i < Reps; ++i)
            v.push_back(timed([&] { view.viewport()->repaint(); }));
        return medianMs(v);
    }
};

// Rows made of `unit` repeated, each RowLength long.
void measureRows(const char *name, const QString &text)
{
    View v;
    for (int i = 0; i < Rows; ++i)
        v.log.AppendEntry(text);
    v.show();
    const double paint = v.repaintMs();
    std::vector<double> page;
    for (int i = 0; i < Reps; ++i)
        page.push_back(v.timed([&] { v.key(Qt::Key_PageDown); }));
    // To the end of the caret's row and back, scrolling across the rows.
    std::vector<double> across;
    for (int i = 0; i < Reps; ++i)
        across.push_back(v.timed([&] { v.key(i % 2 == 0 ? Qt::Key_End : Qt::Key_Home); }));
    std::printf("%s_paint_ms %.3f\n%s_page_ms %.3f\n%s_across_ms %.3f\n", name, paint, name,
                medianMs(page), name, medianMs(across));
    std::fflush(stdout);
}

// Text whose lines are as the pattern breaks them, as much as fills Rows rows of RowLength.
void measureStream(const char *name, bench::Pattern pattern)
{
    View v;
    v.log.AppendEntry(patternText(pattern, std::size_t(Rows) * RowLength, false));
    v.show();
    const double paint = v.repaintMs();
    std::vector<double> page;
    for (int i = 0; i < Reps; ++i)
        page.push_back(v.timed([&] { v.key(Qt::Key_PageDown); }));
    std::printf("%s_paint_ms %.3f\n%s_page_ms %.3f\n", name, paint, name, medianMs(page));
    std::fflush(stdout);
}

// One line of 64 Mi characters: a repaint at its far end, and End and Home there and back.
void measureLongLine(const char *name, const QString &line)
{
    View v;
    v.log.AppendEntry(line);
    v.show();
    std::vector<double> jump;
    double paint = 0;
    for (int i = 0; i < 5; ++i) {
        jump.push_back(v.timed([&] { v.key(Qt::Key_End); }));
        if (i == 0)
            paint = v.repaintMs();
        jump.push_back(v.timed([&] { v.key(Qt::Key_Home); }));
    }
    std::printf("%s_paint_ms %.3f\n%s_page_ms %.3f\n", name, paint, name, medianMs(jump));
    std::fflush(stdout);
}

// A full log (its default budget) of received entries of 1 to 2048 bytes of random bytes, a
// status line every 100: Hex against text, in paint, page, the jump to the end and the switch.
void measureHex(const char *name)
{
    View v;
    const QString random = patternText(bench::Pattern::RandomBytes, 1 << 20, false);
    const QString peer = QStringLiteral("127.0.0.1: ");
    quint32 seed = 1;
    for (qsizetype n = 0; v.log.droppedChars() == 0 || n < 400000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const qsizetype size = 1 + (seed >> 8) % 2048;
        const qsizetype at = (seed >> 4) % (random.size() - size);
        if (n % 100 == 0)
            v.log.AppendStatus(QStringLiteral("Connection Status: %1").arg(n));
        v.log.AppendEntry(peer, QStringView(random).mid(at, size));
    }
    v.show();
    QCoreApplication::processEvents();
    const auto measure = [&](const char *mode) {
        const double paint = v.repaintMs();
        std::vector<double> page;
        for (int i = 0; i < Reps; ++i)
            page.push_back(v.timed([&] { v.key(Qt::Key_PageDown); }));
        std::vector<double> jump;
        for (int i = 0; i < 4; ++i)
            jump.push_back(v.timed(
                [&] { v.key(i % 2 == 0 ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier); }));
        std::printf("%s_%s_paint_ms %.3f\n%s_%s_page_ms %.3f\n%s_%s_jump_ms %.3f\n", name, mode,
                    paint, name, mode, medianMs(page), name, mode, medianMs(jump));
    };
    measure("text");
    std::vector<double> on;
    std::vector<double> off;
    for (int i = 0; i < 5; ++i) {
        on.push_back(v.timed([&] {
            v.view.setShowHex(true);
            v.view.viewport()->repaint();
        }));
        off.push_back(v.timed([&] {
            v.view.setShowHex(false);
            v.view.viewport()->repaint();
        }));
    }
    v.view.setShowHex(true);
    measure("hex");
    std::printf("%s_entries %lld\n%s_switch_on_ms %.3f\n%s_switch_off_ms %.3f\n"
                "%s_index_bytes %lld\n",
                name, static_cast<long long>(v.log.endEntry() - v.log.firstEntry()), name,
                medianMs(on), name, medianMs(off), name,
                static_cast<long long>(v.view.rows().hexLines().memoryUsed()));
    std::fflush(stdout);
}

struct Class
{
    const char *name;
    std::function<void(const char *)> run;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype longLength = qsizetype(64) * 1024 * 1024;
    const auto rows = [](QString unit) {
        return [unit](const char *name) {
            measureRows(name, repeatLine(unit, RowLength));
        };
    };
    const std::vector<Class> classes = {
        {"plain", rows(QStringLiteral("abcdefgh "))},
        {"alternating_c0", rows(QString::fromUtf16(u"\x01"
                                                   "a"))},
        {"alternating_bidi", rows(QString::fromUtf16(u"\u202e"
                                                     "a"))},
        {"alternating_c1", rows(QString::fromUtf16(u"\u0085"
                                                   "a"))},
        {"alternating_kept", rows(QString::fromUtf16(u"\xdcff"
                                                     "a"))},
        {"alternating_tab", rows(QString::fromUtf16(u"\t"
                                                    "a"))},
        {"combining", rows(QString::fromUtf16(u"a\u0301\u0302\u0303\u0304"))},
        {"marks_8",
         [](const char *n) {
             measureRows(n, stackedMarks(8, RowLength));
         }},
        {"marks_16",
         [](const char *n) {
             measureRows(n, stackedMarks(16, RowLength));
         }},
        {"marks_30",
         [](const char *n) {
             measureRows(n, stackedMarks(30, RowLength));
         }},
        {"marks_50",
         [](const char *n) {
             measureRows(n, stackedMarks(50, RowLength));
         }},
        {"marks_300",
         [](const char *n) {
             measureRows(n, stackedMarks(300, RowLength));
         }},
        {"marks_row",
         [](const char *n) {
             measureRows(n, stackedMarks(RowLength, RowLength));
         }},
        {"utf8_3_rows",
         [](const char *n) {
             measureRows(
                 n, patternText(bench::Pattern::Utf8Text3, 4 * RowLength, true).left(RowLength));
         }},
        {"utf8_4_rows",
         [](const char *n) {
             measureRows(
                 n, patternText(bench::Pattern::Utf8Text4, 4 * RowLength, true).left(RowLength));
         }},
        {"utf8_3",
         [](const char *n) {
             measureStream(n, bench::Pattern::Utf8Text3);
         }},
        {"utf8_4",
         [](const char *n) {
             measureStream(n, bench::Pattern::Utf8Text4);
         }},
        {"random",
         [](const char *n) {
             measureStream(n, bench::Pattern::RandomBytes);
         }},
        {"random_rows",
         [](const char *n) {
             const QString all = patternText(bench::Pattern::RandomBytes, 4 * RowLength, true);
             measureRows(n, all.left(RowLength));
         }},
        {"bidi_mixed",
         rows(QString::fromUtf16(u"abc \u05e9\u05dc\u05d5\u05dd 123 \u0645\u0631\u062d\u0628"
                                 u"\u0627 4.5 def (\u05d0\u05d1) "))},
        {"emoji_zwj",
         rows(QString::fromUtf16(u"\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466"
                                 u"\U0001F469\U0001F3FD\u200d\U0001F4BB\U0001F3F3\ufe0f\u200d"
                                 u"\U0001F308 "))},
        {"long_ascii",
         [&](const char *n) {
             measureLongLine(n,
                             patternText(bench::Pattern::LongLine, std::size_t(longLength), false));
         }},
        {"long_random",
         [&](const char *n) {
             measureLongLine(
                 n, patternText(bench::Pattern::RandomBytes, std::size_t(longLength), true));
         }},
        {"hex_full",
         [](const char *n) {
             measureHex(n);
         }},
        {"long_marks",
         [&](const char *n) {
             measureLongLine(n, stackedMarks(300, longLength));
         }},
    };
    std::vector<const char *> wanted(argv + 1, argv + argc);
    for (const Class &c : classes) {
        if (wanted.empty() || std::any_of(wanted.begin(), wanted.end(), [&](const char *w) {
                return std::strcmp(w, c.name) == 0;
            }))
            c.run(c.name);
    }
    return 0;
}
