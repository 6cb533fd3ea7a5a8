// Drives the window's logic with arbitrary sequences of user actions and socket events against
// the fake component, and checks what must hold whatever happens: Start and Stop are never both
// enabled, the watchdog never re-opens a listener while the window is stopped, and every sent
// entry is a text the component accepted.
#include "connection/connection_control.h"
#include "connection/fake_socket.h"
#include "log/message_log.h"
#include "main_window/frm_main.h"
#include "send_box/send_box.h"
#include "socket/socket_errors.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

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

const QString CrLf = QStringLiteral("\r\n");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    frmMain window{WindowFonts()};
    FakeSocket socket;
    ConnectionControl control(window, socket);
    window.tmrListen->stop(); // ticks come from the input
    Q_EMIT window.firstActivated();

    int requestId = 1;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i];
        const uint8_t arg = data[i + 1];
        const bool startedBefore = !window.cmdStart->isEnabled();
        const qsizetype sentBefore = socket.sent.size();
        const QString logBefore = window.messageLog->text();
        const QString typed = QString::number(arg) + QStringLiteral(" text");
        switch (op % 14) {
        case 0: window.cmdStart->click(); break;
        case 1: window.cmdStop->click(); break;
        case 2:
            window.txtSendReceive->setText(typed);
            window.cmdSend->click();
            break;
        case 3: window.optMode[arg % 2]->setChecked(true); break;
        case 4: window.cboProtocol->setCurrentIndex(arg % 3 - 1); break;
        case 5: {
            socket.calls.clear();
            QMetaObject::invokeMethod(window.tmrListen, "timeout");
            if (!startedBefore)
                check(!socket.calls.contains(QStringLiteral("Listen")));
            break;
        }
        case 6:
            if (socket.state == StateConnecting)
                socket.fireConnect();
            break;
        case 7:
            if (socket.state == StateListening)
                socket.fireConnectionRequest(requestId++);
            break;
        case 8:
            if (socket.state == StateConnected)
                socket.fireDataArrival(typed);
            break;
        case 9:
            socket.fireError(SocketError::ConnectionReset, QStringLiteral("reset"),
                             arg % 2 ? StateClosing : StateError);
            break;
        case 10: socket.state = StateClosing; break; // the peer left
        case 11: {
            static const char *const calls[] = {"Listen",   "Connect", "Accept",
                                                "SendData", "Close",   "SetLocalPort"};
            const QString name = QString::fromLatin1(calls[arg % 6]);
            if (arg & 0x80)
                socket.refuse.remove(name);
            else
                socket.refuse.insert(name, CallResult::failure(SocketError::WrongState, "no"));
            break;
        }
        case 12:
            window.txtLocalPort->setText(arg % 4 ? QString::number(arg * 7) : QStringLiteral("x"));
            break;
        case 13:
            window.txtRemotePort->setText(arg % 4 ? QString::number(arg * 7)
                                                  : QStringLiteral("-1"));
            break;
        }
        check(!(window.cmdStart->isEnabled() && window.cmdStop->isEnabled()));
        const QString entry = CrLf + window.txtLocalHost->text() + QStringLiteral(": ") + typed;
        if (op % 14 == 2) {
            const bool accepted = socket.sent.size() == sentBefore + 1;
            check(socket.sent.size() <= sentBefore + 1);
            if (accepted) {
                check(socket.sent.constLast() == typed);
                check(window.messageLog->text().endsWith(entry));
                check(window.txtSendReceive->text().isEmpty());
            } else {
                // Nothing went out: no sent entry, and the text stays in the box.
                check(!window.messageLog->text().mid(logBefore.size()).contains(entry));
                check(window.txtSendReceive->text() == typed);
            }
        }
    }
    return 0;
}
