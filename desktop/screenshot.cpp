// Writes a picture of the window in the middle of a session, for the documentation. Not part of
// the build's default targets; scripts/screenshots runs it at each scale factor.
// Usage: QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 pelorin_screenshot OUTPUT.png [hex|enlarged]
//   hex:      an MQTT exchange read in the log's Hex view
//   enlarged: the window made larger, the log with it

#include "app/program.h"
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/message_log_view.h"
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
    const QString kind = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (argc < 2 || argc > 3 || !(kind.isEmpty() || kind == u"hex" || kind == u"enlarged")) {
        std::fputs("usage: pelorin_screenshot OUTPUT.png [hex|enlarged]\n", stderr);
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
    MessageLog &log = *window.messageLog;
    const auto sent = [&](const QString &text) {
        log.AppendEntry(QStringLiteral("workstation: "), text, EntryKind::Sent);
    };
    const auto received = [&](const QString &text) {
        log.AppendEntry(QStringLiteral("127.0.0.1: "), text, EntryKind::Received);
    };
    if (kind == u"hex") {
        // An MQTT CONNECT, typed with escapes, and the broker's CONNACK.
        sent(QString::fromLatin1("\x10\x13\x00\x04MQTT\x04\x02\x00\x3c\x00\x07pelorin", 21));
        received(QString::fromLatin1("\x20\x02\x00\x00", 4));
        window.txtSendReceive->setText(QStringLiteral("\\xe0\\x00"));
        window.txtMsgLog->setShowHex(true);
    } else {
        sent(QStringLiteral("HELO pelorin.example"));
        received(QStringLiteral("250 mail.example Hello workstation"));
        if (kind == u"enlarged") {
            sent(QStringLiteral("NOOP"));
            received(QStringLiteral("250 2.0.0 Ok"));
        }
        window.txtSendReceive->setText(QStringLiteral("QUIT"));
    }
    if (kind == u"enlarged")
        window.resize(900, 480);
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
