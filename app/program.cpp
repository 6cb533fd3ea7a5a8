#include "app/program.h"

#include "main_window/accessible_widgets.h"
#include "send_box/send_box_events.h"

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QThreadPool>

#include <algorithm>

namespace pelorin {

Program::Program(const WindowFonts &fonts)
    : m_window(fonts)
    , m_control(m_window, m_socket)
{
    m_socket.setObjectName(QStringLiteral("wsSocket"));
}

Program::~Program() = default;

QPoint openingPosition(const QSize &window, const QRect &available)
{
    const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window, available);
    return {std::max(centred.left(), available.left()), std::max(centred.top(), available.top())};
}

void Program::show()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_window.move(openingPosition(m_window.size(), screen->availableGeometry()));
    if (!m_shown) {
        m_shown = true;
        QThreadPool *const pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    m_window.show();
}

void setUpApplication(const WindowFonts &fonts)
{
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelorin"));
    // Before any control exists: a line edit lays out its text once in the application's font
    // before it takes the one it inherits from the window, and loading that other font (and its
    // fallback) would be wasted.
    if (QApplication::font() != fonts.window)
        QApplication::setFont(fonts.window);
    QAccessible::installFactory(pelorinAccessibleFactory);
    installSendBoxEventFilter();
}

} // namespace pelorin
