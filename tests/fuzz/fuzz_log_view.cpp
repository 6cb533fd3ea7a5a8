// Lays out, paints and reads back (as assistive technology does) a log holding arbitrary text:
// any UTF-16 units, lone surrogates and kept bytes, controls, bidi and format characters, long
// and empty lines. Nothing may crash, every row must paint, and the accessible text must stay one
// character for one with the log.
#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "main_window/accessible_widgets.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <cstdint>
#include <cstdlib>

using namespace pelorin;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Lives to the end of the process: destroyed among the exit handlers, it would outlive parts of
// Qt it needs.
QApplication *application = nullptr;

// Characters worth meeting often, beside arbitrary units.
const char16_t Interesting[] = {
    u'\r',  u'\n',  u'\t',  0x0000, 0x001B, 0x007F, 0x0085, 0x00AD, 0x0301, 0x05D0,
    0x0627, 0x200B, 0x200D, 0x200E, 0x202E, 0x2028, 0x2029, 0x2066, 0x2069, 0xFEFF,
    0xD83D, 0xDE00, 0xDC80, 0xDCFF, 0xDB40, 0xDC41, 0xFFFD, 0x4E2D, 0x0E01, 0x0E48,
};

void press(QWidget &view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&view, &event);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    QAccessible::installFactory(pelorinAccessibleFactory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // A small capacity now and then, so that lines give way under the view.
    MessageLog log(data[0] < 32 ? 64 + data[0] * 16 : MessageLog::DefaultBudget);
    MessageLogView view(&log);
    view.resize(120 + data[1], 90 + data[1] / 2);

    QString entry;
    for (size_t i = 2; i + 1 < size; i += 2) {
        const uint8_t a = data[i];
        const uint8_t b = data[i + 1];
        if (a < 40)
            entry += QChar(Interesting[b % std::size(Interesting)]);
        else if (a < 200)
            entry += QChar(char16_t(u' ' + b % 95));
        else if (a < 250)
            entry += QChar(char16_t((a << 8) | b)); // anything at all
        else if (a == 250) {
            // A heap of combining marks, longer than a cluster is laid out.
            for (int k = 0; k < b; ++k)
                entry += QChar(char16_t(0x300 + k % 0x70));
        } else {
            log.AppendEntry(QStringLiteral("peer: "), entry);
            entry.clear();
        }
    }
    log.AppendEntry(QStringLiteral("peer: "), entry);

    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    press(view, Qt::Key_End, Qt::ControlModifier);
    press(view, Qt::Key_End);
    view.render(&image);
    press(view, Qt::Key_PageUp);
    press(view, Qt::Key_Home, Qt::ShiftModifier);
    view.render(&image);

    // Every point of the viewport is a place in the text, and the caret's place is one too.
    const qsizetype characters = view.characterCount();
    for (int x = 0; x < view.viewport()->width(); x += 7) {
        const qsizetype at = view.positionAt(QPoint(x, x % view.viewport()->height()));
        check(at >= 0 && at <= characters);
    }
    const qsizetype caret = view.positionAt(view.cursorRect(view.cursorPosition()).center());
    check(caret >= 0 && caret <= characters);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    check(accessible != nullptr);
    QAccessibleTextInterface *text = accessible->textInterface();
    check(text != nullptr);
    const int count = text->characterCount();
    check(count >= 0);
    check(text->text(0, count).size() == count);
    int from = 0;
    int to = 0;
    const QString lastLine = text->textAtOffset(qMax(0, count - 1), QAccessible::LineBoundary,
                                                &from, &to);
    check(from >= 0 && from <= to && to <= count);
    check(lastLine.size() == to - from);
    return 0;
}
