#pragma once

#include <QObject>
#include <QString>

namespace pelorin {

class frmMain;
class SocketComponent;
struct CallResult;

// The window's logic: one handler per event of the window, its timer and its socket, plus the
// three procedures they share. It reads and writes the window's controls directly and drives the
// socket through its interface. No handler waits: outcomes arrive later as socket events.
class ConnectionControl final : public QObject
{
    Q_OBJECT

public:
    // Wires itself to the window and the socket, and runs the window's load handling at once:
    // construct it after the window and before showing it.
    ConnectionControl(frmMain &window, SocketComponent &socket, QObject *parent = nullptr);

private:
    // The window
    void windowLoaded();
    void windowFirstActivated();
    void cmdStartClicked();
    void cmdStopClicked();
    void cmdSendClicked();
    void txtSendReceiveKeyPress(int keyAscii);
    void tmrListenTimeout();

    // The socket
    void wsSocketConnect();
    void wsSocketConnectionRequest(int requestId);
    void wsSocketDataArrival(int bytesTotal);
    void wsSocketError(short number, const QString &description);
    void wsSocketNotice(short number, const QString &description);

    void FillProtocolList();
    void StartListening();
    void StartConnecting();

    // Reading State and calling Close when it is above 0. False when the close was refused.
    bool closeIfOpen();
    // A call the socket refused: logged like a socket error.
    void logRefusal(const CallResult &result);
    // A start that could not go ahead: logged, and control goes back to the user as after an
    // asynchronous error.
    void startFailed(const CallResult &result);
    // Start on, Stop off: the window is no longer started.
    void handBackToUser();
    void logError(short number, const QString &description);

    frmMain &m_window;
    SocketComponent &m_socket;
    QString m_received; // the buffer GetData fills
};

} // namespace pelorin
