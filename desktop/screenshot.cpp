// Writes a picture of the window in the middle of a session, for the documentation. Not part of
// the build's default targets; scripts/screenshots runs it at each scale factor.
// Usage: QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 pelorin_screenshot OUTPUT.png

#include "app/program.h"
#include "app/program_fonts.h"
#include "main_window/frm_main.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace pelorin;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: pelorin_screenshot OUTPUT.png\n", stderr);
        return 2;
    }

    // A TCP connection to a local echo service, after one exchange: the window as the
    // connection logic leaves it.
    const WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    frmMain window(fonts);
    window.cboProtocol->addItems({QStringLiteral("TCP Protocol"), QStringLiteral("UDP Protocol")});
    window.cboProtocol->setCurrentIndex(0);
    window.txtLocalHost->setText(QStringLiteral("workstation"));
    window.txtLocalIP->setText(QStringLiteral("192.168.1.20"));
    window.txtLocalPort->setText(QStringLiteral("0"));
    window.txtSocketHandle->setText(QStringLiteral("-1"));
    window.txtState->setText(QStringLiteral("0"));
    window.txtRemoteHostIP->setText(QStringLiteral("127.0.0.1"));
    window.cmdStart->setEnabled(false);
    window.cmdStop->setEnabled(true);
    window.txtSendReceive->setEnabled(true);
    window.cmdSend->setEnabled(true);
    window.AppendStatus(QStringLiteral("Connection Status: Connecting..."));
    window.AppendStatus(QStringLiteral("Connection Status: Socket Connected!"));
    window.AppendEntry(QStringLiteral("workstation: HELO pelorin.example"));
    window.AppendEntry(QStringLiteral("127.0.0.1: HELO pelorin.example"));
    window.txtSendReceive->setText(QStringLiteral("QUIT"));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.txtSendReceive->setFocus();
    QApplication::processEvents();

    const QString file = QString::fromLocal8Bit(argv[1]);
    if (!window.grab().save(file, "PNG")) {
        std::fprintf(stderr, "pelorin_screenshot: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
