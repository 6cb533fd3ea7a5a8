#include "log_view/font_warm_up.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTextLayout>
#include <QWidget>

#include <vector>

namespace pelorin {

namespace {

// Qt warns, once for each font and size, when text of a script that needs OpenType tables is laid
// out in a font that lacks them (DejaVu's fonts for Syriac and Thaana, say). Loading ahead lays out
// every script at every start, with no such text anywhere, so those warnings would be twenty-odd
// lines on the terminal each time. They are dropped while a step lays out; anything else goes on
// to the handler that was there before.
QtMessageHandler g_previousHandler = nullptr;

void dropMissingOpenTypeWarnings(QtMsgType type,
                                 const QMessageLogContext &context,
                                 const QString &message)
{
    if (type == QtWarningMsg
        && message.trimmed().startsWith(QLatin1String("OpenType support missing")))
        return;
    g_previousHandler(type, context, message);
}

} // namespace

FontWarmUp::FontWarmUp(QWidget *widget)
    : m_widget(widget)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FontWarmUp::step);
    widget->installEventFilter(this);
}

const QString &FontWarmUp::samples()
{
    static const QString all = [] {
        QString s;
        std::vector<bool> seen(256, false);
        for (char16_t c = 0x80; c < 0x800; ++c) {
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Other_NotAssigned)
                continue;
            const auto script = std::size_t(QChar::script(c));
            if (script >= seen.size() || seen[script])
                continue;
            seen[script] = true;
            s += QChar(c);
        }
        return s;
    }();
    return all;
}

bool FontWarmUp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        // After the first paint rather than the show: the first frame waits for no font of ours.
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            restart();
        } else if (event->type() == QEvent::FontChange && m_painted) {
            restart();
        }
    }
    return false;
}

void FontWarmUp::restart()
{
    m_next = 0;
    m_done = false;
    m_timer.start(DelayMs);
}

void FontWarmUp::step()
{
    const QString &all = samples();
    if (m_next == 0)
        m_font = m_widget->font();
    // One script at a time until the step has had its time: some need a large font opened.
    QElapsedTimer took;
    took.start();
    g_previousHandler = qInstallMessageHandler(dropMissingOpenTypeWarnings);
    while (m_next < all.size() && took.elapsed() < StepMs) {
        QTextLayout layout(QString(all.at(m_next)), m_font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        ++m_next;
    }
    qInstallMessageHandler(g_previousHandler);
    m_done = m_next >= all.size();
    if (!m_done)
        m_timer.start(0);
}

} // namespace pelorin
