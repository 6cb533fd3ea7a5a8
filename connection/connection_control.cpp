#include "connection/connection_control.h"

#include "connection/port_text.h"
#include "log/message_log.h"
#include "main_window/frm_main.h"
#include "send_box/send_box.h"
#include "socket/socket_component.h"
#include "socket/socket_errors.h"
#include "text/utf8_stream.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

namespace pelorin {

ConnectionControl::ConnectionControl(frmMain &window, SocketComponent &socket, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_socket(socket)
{
    connect(&window, &frmMain::firstActivated, this, &ConnectionControl::windowFirstActivated);
    connect(window.cmdStart, &QPushButton::clicked, this, &ConnectionControl::cmdStartClicked);
    connect(window.cmdStop, &QPushButton::clicked, this, &ConnectionControl::cmdStopClicked);
    connect(window.cmdSend, &QPushButton::clicked, this, &ConnectionControl::cmdSendClicked);
    connect(window.tmrListen, &QTimer::timeout, this, &ConnectionControl::tmrListenTimeout);
    connect(window.txtSendReceive, &SendBox::keyPressed, this,
            &ConnectionControl::txtSendReceiveKeyPress);

    connect(&socket, qOverload<>(&SocketComponent::Connect), this,
            &ConnectionControl::wsSocketConnect);
    connect(&socket, &SocketComponent::ConnectionRequest, this,
            &ConnectionControl::wsSocketConnectionRequest);
    connect(&socket, &SocketComponent::DataArrival, this, &ConnectionControl::wsSocketDataArrival);
    connect(&socket, &SocketComponent::Error, this,
            [this](short number, const QString &description, int, const QString &, const QString &,
                   int, bool *) { wsSocketError(number, description); });

    windowLoaded();
}

// ---- Startup

void ConnectionControl::windowLoaded() { FillProtocolList(); }

void ConnectionControl::FillProtocolList()
{
    QComboBox *list = m_window.cboProtocol;
    list->clear();
    list->insertItem(0, QStringLiteral("TCP Protocol"));
    list->insertItem(1, QStringLiteral("UDP Protocol"));
    list->setCurrentIndex(0);
}

void ConnectionControl::windowFirstActivated()
{
    m_window.txtLocalHost->setText(m_socket.LocalHostName());
    m_window.txtLocalIP->setText(m_socket.LocalIP());
    m_window.txtLocalPort->setText(QString::number(m_socket.LocalPort()));
    m_window.txtSocketHandle->setText(QString::number(m_socket.SocketHandle()));
    m_window.txtState->setText(QString::number(m_socket.State()));

    const PortText local = convertPortText(QStringLiteral("Local Port"),
                                           m_window.txtLocalPort->text());
    if (local.ok()) {
        const CallResult bound = m_socket.Bind(local.port, trimSpaces(m_window.txtLocalIP->text()));
        if (!bound.ok())
            logRefusal(bound);
    } else {
        logRefusal(local.error);
    }
    m_window.cboProtocol->setFocus();
}

// ---- Start and Stop

void ConnectionControl::cmdStartClicked()
{
    if (m_window.optMode[0]->isChecked())
        StartConnecting();
    else
        StartListening();
}

void ConnectionControl::StartConnecting()
{
    // The port text is checked before anything is closed, so a typo changes nothing.
    const PortText remote = convertPortText(QStringLiteral("Remote Port"),
                                            m_window.txtRemotePort->text());
    if (!remote.ok()) {
        if (m_window.cmdStart->isEnabled())
            logRefusal(remote.error);
        else
            startFailed(remote.error);
        return;
    }
    if (!closeIfOpen())
        return;

    const int protocol = m_window.cboProtocol->currentIndex() == 0 ? ProtocolTcp : ProtocolUdp;
    for (const CallResult &set :
         {m_socket.SetProtocol(protocol),
          m_socket.SetRemoteHost(trimSpaces(m_window.txtRemoteHost->text())),
          m_socket.SetRemotePort(remote.port)}) {
        if (!set.ok()) {
            startFailed(set);
            return;
        }
    }
    const QString host = m_socket.RemoteHost();
    const int port = m_socket.RemotePort();
    const CallResult connected = m_socket.Connect(host, port);
    if (!connected.ok()) {
        startFailed(connected);
        return;
    }
    m_window.cmdStart->setEnabled(false);
    m_window.cmdStop->setEnabled(true);
    m_window.AppendStatus(QStringLiteral("Connection Status: Connecting..."));
}

void ConnectionControl::StartListening()
{
    const PortText local = convertPortText(QStringLiteral("Local Port"),
                                           m_window.txtLocalPort->text());
    if (!local.ok()) {
        // From Start nothing changes; from the watchdog the re-arm ends, rather than failing anew
        // every second, and the connection that has ended is closed first.
        if (m_window.cmdStart->isEnabled()) {
            logRefusal(local.error);
            return;
        }
        if (closeIfOpen())
            startFailed(local.error);
        return;
    }
    if (!closeIfOpen())
        return;
    CallResult listening = m_socket.SetLocalPort(local.port);
    if (listening.ok())
        listening = m_socket.Listen();
    if (!listening.ok()) {
        startFailed(listening);
        return;
    }
    m_window.cmdStart->setEnabled(false);
    m_window.cmdStop->setEnabled(true);
    m_window.AppendStatus(QStringLiteral("Connection Status: Listening..."));
}

void ConnectionControl::cmdStopClicked()
{
    m_window.txtSendReceive->setEnabled(false);
    m_window.cmdSend->setEnabled(false);
    m_window.cmdStart->setEnabled(true);
    m_window.cmdStop->setEnabled(false);
    closeIfOpen();
    m_window.AppendStatus(QStringLiteral("Connection Status: Socket disconnected."));
}

bool ConnectionControl::closeIfOpen()
{
    if (m_socket.State() > 0) {
        const CallResult closed = m_socket.Close();
        if (!closed.ok()) {
            startFailed(closed);
            return false;
        }
    }
    return true;
}

// ---- Socket events and the listener watchdog

void ConnectionControl::wsSocketConnect()
{
    m_window.txtRemoteHostIP->setText(m_socket.RemoteHostIP());
    m_window.AppendStatus(QStringLiteral("Connection Status: Socket Connected!"));
    m_window.txtSendReceive->setEnabled(true);
    m_window.cmdSend->setEnabled(true);
}

void ConnectionControl::wsSocketConnectionRequest(int requestId)
{
    if (m_socket.State() > 0) {
        const CallResult closed = m_socket.Close();
        if (!closed.ok()) {
            logRefusal(closed);
            return;
        }
    }
    const CallResult accepted = m_socket.Accept(requestId);
    if (!accepted.ok()) {
        // Still started: the watchdog opens the listener again within a second.
        logRefusal(accepted);
        return;
    }
    m_window.AppendStatus(
        QStringLiteral("Connection Status: [Request %1] Socket Connected!").arg(requestId));
    m_window.txtSendReceive->setEnabled(true);
    m_window.cmdSend->setEnabled(true);
}

void ConnectionControl::wsSocketError(short number, const QString &description)
{
    logError(number, description);
    // An error that ended an established connection leaves the window started: in Listen mode
    // the watchdog opens the listener again, as after a close. Only a failure to open hands
    // control back, so that the watchdog never retries it in a loop.
    if (m_socket.State() != StateClosing)
        handBackToUser();
}

void ConnectionControl::handBackToUser()
{
    m_window.cmdStart->setEnabled(true);
    m_window.cmdStop->setEnabled(false);
}

void ConnectionControl::tmrListenTimeout()
{
    const bool started = !m_window.cmdStart->isEnabled();
    const bool listenMode = m_window.optMode[1]->isChecked();
    if (started && listenMode) {
        const short first = m_socket.State();
        const short second = m_socket.State();
        if (first != StateConnected && second != StateListening)
            StartListening();
    }
}

// ---- Sending and receiving

namespace {

// What went on the wire, read back as received data is read: the sent entry is then what a peer
// logging with this program would see. A text without a surrogate in it is its own reading.
QString asReceived(const QString &wire)
{
    const bool plain = std::none_of(wire.cbegin(), wire.cend(),
                                    [](QChar c) { return c.isSurrogate(); });
    if (plain)
        return wire;
    Utf8Stream stream;
    QString text = stream.decode(Utf8Stream::encode(wire));
    text += stream.finish();
    return text;
}

} // namespace

void ConnectionControl::cmdSendClicked()
{
    SendBox *box = m_window.txtSendReceive;
    const QString typed = box->text();
    const ParsedEscapes outgoing = outgoingText(typed, box->options());
    if (!outgoing.ok()) {
        // Nothing went out, and the text stays in the box to be put right.
        logError(SocketError::BadEscape, outgoing.error);
        return;
    }
    const CallResult sent = m_socket.SendData(outgoing.text);
    if (!sent.ok()) {
        // Nothing went out: no sent entry, and the text stays in the box for another try.
        logRefusal(sent);
        return;
    }
    m_window.messageLog->AppendEntry(m_window.txtLocalHost->text() + QStringLiteral(": "),
                                     asReceived(outgoing.text), EntryKind::Sent);
    box->rememberSent(typed);
    box->setText(QString());
}

void ConnectionControl::txtSendReceiveKeyPress(int keyAscii)
{
    if (keyAscii == 13)
        cmdSendClicked();
}

void ConnectionControl::wsSocketDataArrival(int)
{
    // m_received is handed to GetData every time: a component that swaps its buffer in can then
    // reuse the memory instead of the next read touching fresh pages.
    const CallResult got = m_socket.GetData(m_received);
    if (!got.ok()) {
        logRefusal(got);
        return;
    }
    // The entry is "<remote host>: <data>", appended in two pieces rather than concatenated
    // first (the data can be megabytes).
    const QString head = m_window.txtRemoteHost->text() + QStringLiteral(": ");
    m_window.messageLog->AppendEntry(head, m_received, EntryKind::Received);
    m_received.resize(0); // keeps the capacity
}

// ---- Reporting

void ConnectionControl::logError(short number, const QString &description)
{
    m_window.messageLog->AppendEntry(
        QStringLiteral("Connection Status: [Error %1] %2!").arg(int(number)).arg(description),
        EntryKind::Error);
}

void ConnectionControl::logRefusal(const CallResult &result)
{
    logError(result.number, result.description);
}

void ConnectionControl::startFailed(const CallResult &result)
{
    logError(result.number, result.description);
    handBackToUser();
}

} // namespace pelorin
