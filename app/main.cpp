#include "connection_control.h"
#include "frm_main.h"
#include "net_socket.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("pelorin: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it "
                   "from a desktop session\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelorin"));

    frmMain window;
    auto *wsSocket = new NetSocket(&window); // lives and goes with the window
    wsSocket->setObjectName(QStringLiteral("wsSocket"));
    ConnectionControl control(window, *wsSocket);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               screen->availableGeometry()));
    }
    window.show();
    return QApplication::exec();
}
