// Start-up benchmark, Pelorin's side: the same wiring as app/main.cpp, then it reports when the
// window was first painted (relative to PELORIN_BENCH_T0_NS, CLOCK_MONOTONIC, set by the runner
// just before it started this process) and its memory after a second of idling.
#include "connection_control.h"
#include "frm_main.h"
#include "net_socket.h"
#include "startup_probe.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setDesktopFileName(QStringLiteral("pelorin"));

    frmMain window;
    auto *wsSocket = new NetSocket(&window);
    wsSocket->setObjectName(QStringLiteral("wsSocket"));
    ConnectionControl control(window, *wsSocket);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               screen->availableGeometry()));
    }
    StartupProbe probe(&window);
    window.show();
    return QApplication::exec();
}
