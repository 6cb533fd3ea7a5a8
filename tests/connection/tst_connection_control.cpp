#include "connection/connection_control.h"
#include "fake_socket.h"
#include "log/message_log.h"
#include "main_window/frm_main.h"
#include "send_box/send_box.h"
#include "socket/socket_errors.h"
#include "text/kept_bytes.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace pelorin;

namespace {

// The window, a fake socket and the logic between them, after load and first activation. The
// logic never looks at fonts, so the window has Qt's default ones here.
struct Rig
{
    // The order of these members matters: control is built from the other two, and since members
    // are destroyed in reverse order it is gone before the window and socket it works on.
    frmMain window{WindowFonts()};
    FakeSocket socket;
    ConnectionControl control{window, socket};

    Rig()
    {
        window.tmrListen->stop(); // ticks come only when a test calls tick()
        // The window is never shown here, so the signal is emitted by hand. The Bind that follows
        // it succeeds and leaves the fake in StateOpen, which is where a test starts unless it
        // sets the state itself.
        Q_EMIT window.firstActivated();
        // Drops the reads and the Bind of the first activation, so a test compares only the calls
        // it caused.
        socket.calls.clear();
    }

    QString log() const { return window.messageLog->text(); }
    // QTimer::timeout is a private signal that outside code cannot emit, so it is invoked by name.
    // This works although the timer is stopped.
    void tick() { QMetaObject::invokeMethod(window.tmrListen, "timeout"); }
    // click() does nothing on a disabled button, so start() and stop() have an effect only while
    // their button is enabled.
    void start() { window.cmdStart->click(); }
    void stop() { window.cmdStop->click(); }
    // A new window is in Connect mode; tests that never call this one connect when they press
    // Start.
    void selectListen() { window.optMode[1]->setChecked(true); }

    // Start, Stop, Send and the send box, as enabled flags.
    QString flags() const
    {
        // The flags come out in the order listed above: "1000" is a window at rest, "0100" one
        // that is started but cannot send yet, and "0111" one that is started and can send.
        auto f = [](const QWidget *w) {
            return QChar(w->isEnabled() ? u'1' : u'0');
        };
        return QString() + f(window.cmdStart) + f(window.cmdStop) + f(window.txtSendReceive)
               + f(window.cmdSend);
    }
};

// Separates log entries. An error entry begins with it even in an empty log, while a first
// "Connecting..." or "Listening..." line does not, so the expected texts differ in their start.
const QString CrLf = QStringLiteral("\r\n");

} // namespace

class tst_ConnectionControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadFillsTheProtocolListAndTouchesNoSocket();
    void firstActivationShowsTheSocketThenBindsAndFocusesTheProtocolList();
    void aBindThatIsRefusedIsLogged();
    void startConnectingSetsTheSocketUpAndConnects_data();
    void startConnectingSetsTheSocketUpAndConnects();
    void startListeningListensOnTheLocalPortWithoutTouchingTheProtocol();
    void stopDisablesSendingClosesAndLogsEvenWhenNothingIsOpen();
    void connectThenStopGivesTwoStatusLines();
    void aPortTextThatDoesNotConvertChangesNothingButTheLog_data();
    void aPortTextThatDoesNotConvertChangesNothingButTheLog();
    void aRefusedStartHandsControlBackToStart_data();
    void aRefusedStartHandsControlBackToStart();
    void connectEventShowsThePeerAndEnablesSending();
    void connectionRequestClosesTheListenerAcceptsAndLogsTheId();
    void aRefusedAcceptIsLoggedAndLeavesTheWindowStarted();
    void errorEventIsLoggedAndHandsControlBack();
    void anErrorThatEndedTheConnectionIsLoggedAndLeavesTheWindowStarted_data();
    void anErrorThatEndedTheConnectionIsLoggedAndLeavesTheWindowStarted();
    void aBadLocalPortMetByTheWatchdogClosesWhatEndedFirst();
    void watchdogReopensTheListenerOnlyWhenStartedInListenModeAndIdle_data();
    void watchdogReopensTheListenerOnlyWhenStartedInListenModeAndIdle();
    void watchdogListensInsteadWhenTheModeChangedWhileConnecting();
    void aRefusedReopenStopsTheWatchdog();
    void sendTransmitsTheBoxExactlyLogsItAndClearsTheBox_data();
    void sendTransmitsTheBoxExactlyLogsItAndClearsTheBox();
    void enterSendsAndIsPassedOnToTheBox();
    void aRefusedSendKeepsTheTypedTextAndLogsNoSentEntry();
    void receivedDataIsLoggedUnderTheRemoteHostFieldAsItIsThen();
    void eachEntryIsLoggedWithItsKindAndTheBytesOnTheWire();
    void theChosenOptionsShapeWhatGoesOutAndTheEntryShowsTheWire_data();
    void theChosenOptionsShapeWhatGoesOutAndTheEntryShowsTheWire();
    void aMalformedEscapeIsRefusedAndTheTextStays_data();
    void aMalformedEscapeIsRefusedAndTheTextStays();
    void upBringsBackWhatWasTypedNotWhatWentOut();
};

void tst_ConnectionControl::loadFillsTheProtocolListAndTouchesNoSocket()
{
    frmMain window{WindowFonts()};
    FakeSocket socket;
    ConnectionControl control(window, socket);
    QCOMPARE(window.cboProtocol->count(), 2);
    QCOMPARE(window.cboProtocol->itemText(0), QStringLiteral("TCP Protocol"));
    QCOMPARE(window.cboProtocol->itemText(1), QStringLiteral("UDP Protocol"));
    QCOMPARE(window.cboProtocol->currentIndex(), 0);
    // Building the control may fill widgets but must not use the socket; the first read belongs to
    // the first activation, so the host field is still empty too.
    QVERIFY(socket.calls.isEmpty());
    QVERIFY(window.txtLocalHost->text().isEmpty());
}

void tst_ConnectionControl::firstActivationShowsTheSocketThenBindsAndFocusesTheProtocolList()
{
    frmMain window{WindowFonts()};
    FakeSocket socket;
    // The blanks tell two uses apart: the field must show the address exactly as the socket gave
    // it, while Bind must get it trimmed.
    socket.localIP = QStringLiteral(" 192.0.2.7  ");
    socket.socketHandle = -1;
    ConnectionControl control(window, socket);

    window.show();
    // Here the window itself has to notice the activation and emit its signal, unlike in a Rig,
    // where the signal is emitted directly.
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(!socket.calls.isEmpty());
    // The order is part of the check: all five reads come before Bind, so the fields show the
    // socket as it was before binding.
    QCOMPARE(socket.calls, (QStringList{"LocalHostName", "LocalIP", "LocalPort", "SocketHandle",
                                        "State", "Bind 0 192.0.2.7"}));
    QCOMPARE(window.txtLocalHost->text(), QStringLiteral("testhost"));
    QCOMPARE(window.txtLocalIP->text(), QStringLiteral(" 192.0.2.7  "));
    QCOMPARE(window.txtLocalPort->text(), QStringLiteral("0"));
    QCOMPARE(window.txtSocketHandle->text(), QStringLiteral("-1"));
    // Read before Bind, so it shows 0 for the closed socket although the fake has moved on to
    // StateOpen by now.
    QCOMPARE(window.txtState->text(), QStringLiteral("0"));
    QTRY_COMPARE(QApplication::focusWidget(), window.cboProtocol);

    // Activating again (focus coming back from another application) repeats nothing.
    socket.calls.clear();
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(&window);
    // Pending activation events must be delivered first, or the empty call list below would prove
    // nothing.
    QCoreApplication::processEvents();
    QVERIFY(socket.calls.isEmpty());
    QCOMPARE(window.messageLog->text(), QString());
}

void tst_ConnectionControl::aBindThatIsRefusedIsLogged()
{
    frmMain window{WindowFonts()};
    FakeSocket socket;
    socket.refuse.insert(QStringLiteral("Bind"),
                         CallResult::failure(SocketError::AddressNotAvailable, "No such address"));
    ConnectionControl control(window, socket);
    Q_EMIT window.firstActivated();
    // An error entry is the number in brackets, then the failure's text and an added "!", which is
    // why the texts passed to failure() have no end mark.
    QCOMPARE(window.messageLog->text(),
             CrLf + QStringLiteral("Connection Status: [Error 1203] No such address!"));
    QVERIFY(window.cmdStart->isEnabled());
}

void tst_ConnectionControl::startConnectingSetsTheSocketUpAndConnects_data()
{
    QTest::addColumn<int>("protocolIndex");
    QTest::addColumn<short>("stateBefore");
    QTest::addColumn<QStringList>("expectedCalls");

    // Shared by all rows: host and port are set first, then read back, and only then does Connect
    // follow.
    const QStringList tail = {"SetRemoteHost 10.0.0.1", "SetRemotePort 1998", "RemoteHost",
                              "RemotePort", "Connect 10.0.0.1 1998"};
    QTest::newRow("TCP, bound socket is closed first")
        << 0 << short(StateOpen) << QStringList{"State", "Close", "SetProtocol 0"} + tail;
    QTest::newRow("UDP") << 1 << short(StateOpen)
                         << QStringList{"State", "Close", "SetProtocol 1"} + tail;
    // A combo box without a selection has index -1. Only index 0 gives protocol 0 here, so -1 ends
    // up as 1, the same as UDP.
    QTest::newRow("nothing selected means UDP")
        << -1 << short(StateOpen) << QStringList{"State", "Close", "SetProtocol 1"} + tail;
    // Close depends on the state that was read: StateClosed skips it, and the remaining calls stay
    // the same.
    QTest::newRow("closed socket is not closed again")
        << 0 << short(StateClosed) << QStringList{"State", "SetProtocol 0"} + tail;
}

void tst_ConnectionControl::startConnectingSetsTheSocketUpAndConnects()
{
    QFETCH(int, protocolIndex);
    QFETCH(short, stateBefore);
    QFETCH(QStringList, expectedCalls);

    Rig rig;
    // Overrides the StateOpen that the Rig's own Bind left behind.
    rig.socket.state = stateBefore;
    rig.window.cboProtocol->setCurrentIndex(protocolIndex);
    // The blanks must be gone by the time SetRemoteHost is called; the expected calls hold the
    // bare address.
    rig.window.txtRemoteHost->setText(QStringLiteral(" 10.0.0.1 "));
    rig.window.txtRemotePort->setText(QStringLiteral("1998"));
    // Would not convert to a port, so reading this field in Connect mode would end in an error
    // entry instead of a connection.
    rig.window.txtLocalPort->setText(QStringLiteral("not read"));
    rig.start();

    QCOMPARE(rig.socket.calls, expectedCalls);
    QCOMPARE(rig.flags(), QStringLiteral("0100"));
    QCOMPARE(rig.log(), QStringLiteral("Connection Status: Connecting..."));
}

void tst_ConnectionControl::startListeningListensOnTheLocalPortWithoutTouchingTheProtocol()
{
    Rig rig;
    rig.selectListen();
    // UDP is selected on purpose: the expected calls have no SetProtocol, so the choice in the
    // list plays no part in listening.
    rig.window.cboProtocol->setCurrentIndex(1);
    rig.window.txtLocalPort->setText(QStringLiteral("1998"));
    // The mirror of the connect test: in Listen mode only the local port may be converted.
    rig.window.txtRemotePort->setText(QStringLiteral("not read"));
    rig.start();

    QCOMPARE(rig.socket.calls, (QStringList{"State", "Close", "SetLocalPort 1998", "Listen"}));
    QCOMPARE(rig.flags(), QStringLiteral("0100"));
    QCOMPARE(rig.log(), QStringLiteral("Connection Status: Listening..."));
}

void tst_ConnectionControl::stopDisablesSendingClosesAndLogsEvenWhenNothingIsOpen()
{
    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    rig.window.txtSendReceive->setText(QStringLiteral("half typed"));
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
    rig.socket.calls.clear();

    rig.stop();
    QCOMPARE(rig.flags(), QStringLiteral("1000"));
    // Close follows because fireConnect() left the fake in StateConnected. It then becomes
    // StateClosed, which is what the second Stop below meets.
    QCOMPARE(rig.socket.calls, (QStringList{"State", "Close"}));
    QVERIFY(rig.log().endsWith(CrLf + QStringLiteral("Connection Status: Socket disconnected.")));
    QCOMPARE(rig.window.txtSendReceive->text(), QStringLiteral("half typed"));

    // With nothing open the Stop line is still written (Stop is disabled, so press it directly).
    rig.socket.calls.clear();
    rig.window.cmdStop->setEnabled(true);
    rig.stop();
    // The state is now closed, so it is read and no Close follows, yet the log still gains its
    // line.
    QCOMPARE(rig.socket.calls, QStringList{"State"});
    QVERIFY(rig.log().endsWith(QStringLiteral("Socket disconnected.\r\n"
                                              "Connection Status: Socket disconnected.")));
}

void tst_ConnectionControl::connectThenStopGivesTwoStatusLines()
{
    Rig rig;
    rig.start();
    rig.stop();
    // Compares the whole log, so an extra line from the close itself would fail the test.
    QCOMPARE(rig.log(), QStringLiteral("Connection Status: Connecting...\r\n"
                                       "Connection Status: Socket disconnected."));
}

void tst_ConnectionControl::aPortTextThatDoesNotConvertChangesNothingButTheLog_data()
{
    QTest::addColumn<bool>("listen");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("entry");

    QTest::newRow("remote port not a number")
        << false << "abc"
        << "Connection Status: [Error 1001] Remote Port: \"abc\" is not a port number; type a "
           "number from 0 to 65535!";
    // 65535 is the highest port, so 65536 is the first number refused for its size. It has its own
    // error number, 1002, apart from the 1001 for text that is no number.
    QTest::newRow("remote port out of range")
        << false << "65536"
        << "Connection Status: [Error 1002] Remote Port: \"65536\" is outside the port range 0 to "
           "65535!";
    // The entry names the field it is about: in Listen mode that is the local port, and an empty
    // text is refused like any other text that is no number.
    QTest::newRow("local port empty")
        << true << ""
        << "Connection Status: [Error 1001] Local Port: \"\" is not a port number; type a number "
           "from 0 to 65535!";
}

void tst_ConnectionControl::aPortTextThatDoesNotConvertChangesNothingButTheLog()
{
    QFETCH(bool, listen);
    QFETCH(QString, portText);
    QFETCH(QString, entry);

    Rig rig;
    // With an open socket a Start that got past the port check would show at least a State read
    // and a Close, so the empty call list means the text was converted before the socket was used.
    rig.socket.state = StateOpen;
    if (listen) {
        rig.selectListen();
        rig.window.txtLocalPort->setText(portText);
    } else {
        rig.window.txtRemotePort->setText(portText);
    }
    rig.start();
    QVERIFY(rig.socket.calls.isEmpty()); // not even closed
    QCOMPARE(rig.flags(), QStringLiteral("1000"));
    QCOMPARE(rig.log(), CrLf + entry);
}

void tst_ConnectionControl::aRefusedStartHandsControlBackToStart_data()
{
    QTest::addColumn<bool>("listen");
    QTest::addColumn<QString>("refusedCall");

    QTest::newRow("connect") << false << "Connect";
    QTest::newRow("remote host") << false << "SetRemoteHost";
    QTest::newRow("listen") << true << "Listen";
    QTest::newRow("local port") << true << "SetLocalPort";
    // The refusal can come from the very first step that changes the socket, before any host or
    // port is set.
    QTest::newRow("close before connecting") << false << "Close";
}

void tst_ConnectionControl::aRefusedStartHandsControlBackToStart()
{
    QFETCH(bool, listen);
    QFETCH(QString, refusedCall);

    Rig rig;
    // The Close row needs this: a closed socket is not closed again, so its refusal would never be
    // met.
    rig.socket.state = StateOpen;
    rig.socket.refuse.insert(refusedCall,
                             CallResult::failure(SocketError::AddressInUse, "Port 1998 is in use"));
    if (listen)
        rig.selectListen();
    rig.start();
    // Compares the whole log: a refused start writes its error and no "Connecting..." or
    // "Listening..." line beside it.
    QCOMPARE(rig.log(),
             CrLf + QStringLiteral("Connection Status: [Error 1201] Port 1998 is in use!"));
    QCOMPARE(rig.flags(), QStringLiteral("1000"));
}

void tst_ConnectionControl::connectEventShowsThePeerAndEnablesSending()
{
    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    // The address comes from the fake's remoteHostIP, not from the host field the user filled in.
    QCOMPARE(rig.window.txtRemoteHostIP->text(), QStringLiteral("198.51.100.9"));
    QCOMPARE(rig.log(), QStringLiteral("Connection Status: Connecting...\r\n"
                                       "Connection Status: Socket Connected!"));
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
}

void tst_ConnectionControl::connectionRequestClosesTheListenerAcceptsAndLogsTheId()
{
    Rig rig;
    rig.selectListen();
    rig.start();
    rig.socket.calls.clear();

    rig.socket.fireConnectionRequest(3);
    // The listener is in StateListening, so it is closed before Accept, and the id reaches Accept
    // unchanged.
    QCOMPARE(rig.socket.calls, (QStringList{"State", "Close", "Accept 3"}));
    QVERIFY(rig.log().endsWith(CrLf
                               + QStringLiteral("Connection Status: [Request 3] Socket "
                                                "Connected!")));
    // Only the Connect event fills this field. An accepted request leaves it empty, although the
    // fake has an address to give.
    QCOMPARE(rig.window.txtRemoteHostIP->text(), QString());
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
}

void tst_ConnectionControl::aRefusedAcceptIsLoggedAndLeavesTheWindowStarted()
{
    Rig rig;
    rig.selectListen();
    rig.start();
    rig.socket.refuse.insert(QStringLiteral("Accept"),
                             CallResult::failure(SocketError::UnknownRequest, "No request 9"));
    rig.socket.fireConnectionRequest(9);
    QVERIFY(
        rig.log().endsWith(CrLf + QStringLiteral("Connection Status: [Error 1006] No request 9!")));
    // Stop stays enabled, which keeps the watchdog at work, and sending stays off because nothing
    // was accepted.
    QCOMPARE(rig.flags(), QStringLiteral("0100"));

    // Still started in Listen mode with nothing open: the next tick listens again.
    rig.socket.refuse.clear();
    rig.socket.calls.clear();
    rig.tick();
    QVERIFY(rig.socket.calls.contains(QStringLiteral("Listen")));
}

void tst_ConnectionControl::errorEventIsLoggedAndHandsControlBack()
{
    Rig rig;
    rig.selectListen();
    rig.start();
    // Accepting a request enables sending first, so the flags below can show that the error does
    // not disable it again.
    rig.socket.fireConnectionRequest(1);
    rig.socket.calls.clear();

    // The state defaults to StateError here, the kind of error that hands control back to Start.
    // The next test fires one with StateClosing, which does not.
    rig.socket.fireError(SocketError::ConnectionRefused, QStringLiteral("Refused"));
    QVERIFY(rig.log().endsWith(CrLf + QStringLiteral("Connection Status: [Error 1205] Refused!")));
    QCOMPARE(rig.flags(), QStringLiteral("1011"));    // sending is left as it was
    QCOMPARE(rig.socket.calls, QStringList{"State"}); // read to tell the two kinds apart

    rig.socket.calls.clear();
    rig.tick();
    QVERIFY(rig.socket.calls.isEmpty()); // no re-arm after an error
}

void tst_ConnectionControl::anErrorThatEndedTheConnectionIsLoggedAndLeavesTheWindowStarted_data()
{
    QTest::addColumn<bool>("listen");
    QTest::newRow("Listen mode: the watchdog opens the listener again") << true;
    QTest::newRow("Connect mode: the user presses Stop") << false;
}

void tst_ConnectionControl::anErrorThatEndedTheConnectionIsLoggedAndLeavesTheWindowStarted()
{
    QFETCH(bool, listen);
    Rig rig;
    if (listen) {
        rig.selectListen();
        rig.start();
        rig.socket.fireConnectionRequest(1);
    } else {
        rig.start();
        rig.socket.fireConnect();
    }
    rig.socket.fireError(SocketError::ConnectionReset, QStringLiteral("The peer reset it"),
                         StateClosing);
    QVERIFY(rig.log().endsWith(CrLf
                               + QStringLiteral("Connection Status: [Error 1209] The peer "
                                                "reset it!")));
    // The same flags as before the error: an ended connection does not count as a failed start, so
    // Stop remains the way out.
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
    rig.socket.calls.clear();
    rig.tick();
    // The row's flag doubles as the expected value: after one tick Listen must have been called in
    // Listen mode and must not have been in Connect mode.
    QCOMPARE(rig.socket.calls.contains(QStringLiteral("Listen")), listen);
    QCOMPARE(rig.log().endsWith(QStringLiteral("Listening...")), listen);
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
}

void tst_ConnectionControl::aBadLocalPortMetByTheWatchdogClosesWhatEndedFirst()
{
    Rig rig;
    rig.selectListen();
    rig.start();
    rig.socket.fireConnectionRequest(1);
    // Set directly, with no signal fired, so the watchdog has to find out by reading the state.
    rig.socket.state = StateClosing; // the peer left
    rig.window.txtLocalPort->setText(QStringLiteral("port"));
    rig.socket.calls.clear();
    rig.tick();
    // Differs from a Start pressed by the user, where a bad port leaves the socket alone: on a
    // tick the ended connection is closed even though no listener can follow.
    QVERIFY(rig.socket.calls.contains(QStringLiteral("Close")));
    QCOMPARE(rig.socket.state, short(StateClosed));
    QCOMPARE(rig.flags().left(2), QStringLiteral("10")); // the re-arm ends
    // An error entry ends in "!", while "Listening..." does not, so this tells the two outcomes
    // apart.
    QVERIFY(rig.log().endsWith(u'!'));
}

void tst_ConnectionControl::watchdogReopensTheListenerOnlyWhenStartedInListenModeAndIdle_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("listenMode");
    QTest::addColumn<short>("state");
    QTest::addColumn<QStringList>("expectedCalls");

    // A started window in Listen mode reads State twice per tick, whatever the outcome. A third
    // read in a row belongs to the listen step, which uses it to decide on Close, just as after
    // Start. Code that reads State once and keeps the value would change these lists.
    const QStringList twoReads = {"State", "State"};
    // Not started, or in Connect mode, the tick ends before it reads the socket at all, so no
    // calls are expected.
    QTest::newRow("not started") << false << true << short(StateClosing) << QStringList();
    QTest::newRow("connect mode") << true << false << short(StateClosing) << QStringList();
    QTest::newRow("connected") << true << true << short(StateConnected) << twoReads;
    QTest::newRow("listening") << true << true << short(StateListening) << twoReads;
    QTest::newRow("peer has closed")
        << true << true << short(StateClosing)
        << twoReads + QStringList{"State", "Close", "SetLocalPort 0", "Listen"};
    QTest::newRow("closed") << true << true << short(StateClosed)
                            << twoReads + QStringList{"State", "SetLocalPort 0", "Listen"};
    QTest::newRow("error state") << true << true << short(StateError)
                                 << twoReads
                                        + QStringList{"State", "Close", "SetLocalPort 0", "Listen"};
}

void tst_ConnectionControl::watchdogReopensTheListenerOnlyWhenStartedInListenModeAndIdle()
{
    QFETCH(bool, started);
    QFETCH(bool, listenMode);
    QFETCH(short, state);
    QFETCH(QStringList, expectedCalls);

    Rig rig;
    if (listenMode)
        rig.selectListen();
    // Start is not pressed. The enabled buttons alone tell the watchdog whether the window is
    // started, so setting them gives each row its case with an empty log and no earlier calls.
    rig.window.cmdStart->setEnabled(!started);
    rig.window.cmdStop->setEnabled(started);
    // Sending is enabled beforehand, so the flags can show that listening again does not turn it
    // off.
    rig.window.txtSendReceive->setEnabled(true);
    rig.window.cmdSend->setEnabled(true);
    rig.socket.state = state;
    rig.tick();
    QCOMPARE(rig.socket.calls, expectedCalls);
    // The expected calls also tell whether this row listens again; if not, the log must stay
    // empty.
    if (expectedCalls.contains(QStringLiteral("Listen"))) {
        QCOMPARE(rig.log(), QStringLiteral("Connection Status: Listening..."));
        QCOMPARE(rig.flags(), QStringLiteral("0111")); // re-arming leaves sending enabled
    } else {
        QCOMPARE(rig.log(), QString());
    }
}

void tst_ConnectionControl::watchdogListensInsteadWhenTheModeChangedWhileConnecting()
{
    Rig rig;
    rig.start(); // connecting, state 6
    rig.selectListen();
    rig.socket.calls.clear();
    rig.tick();
    // The first two reads find neither a connection nor a listener, since connecting counts as
    // neither. The third belongs to the listen step, which closes the unfinished attempt because
    // the state is not closed.
    QCOMPARE(rig.socket.calls,
             (QStringList{"State", "State", "State", "Close", "SetLocalPort 0", "Listen"}));
    QCOMPARE(rig.log(), QStringLiteral("Connection Status: Connecting...\r\n"
                                       "Connection Status: Listening..."));
}

void tst_ConnectionControl::aRefusedReopenStopsTheWatchdog()
{
    Rig rig;
    rig.selectListen();
    rig.start();
    rig.socket.state = StateClosing;
    rig.socket.refuse.insert(QStringLiteral("Listen"),
                             CallResult::failure(SocketError::AddressInUse, "Port 0 is in use"));
    rig.tick();
    // The refusal enables Start and disables Stop. That is what ends the watchdog's work, so the
    // second tick below neither calls the socket nor repeats the error in the log.
    QCOMPARE(rig.flags(), QStringLiteral("1000"));
    const QString logAfterFirst = rig.log();
    QVERIFY(logAfterFirst.endsWith(QStringLiteral("[Error 1201] Port 0 is in use!")));
    rig.socket.calls.clear();
    rig.tick();
    QVERIFY(rig.socket.calls.isEmpty());
    QCOMPARE(rig.log(), logAfterFirst);
}

void tst_ConnectionControl::sendTransmitsTheBoxExactlyLogsItAndClearsTheBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a line") << "GET / HTTP/1.0";
    // An empty text is still sent: the sent list must then hold one empty item rather than none.
    QTest::newRow("empty") << "";
    // The last character takes four bytes in UTF-8 and two QChars in the string, so both halves
    // must come through.
    QTest::newRow("non-ASCII and astral")
        << QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich \xf0\x9f\x8c\x8d");
    // Unlike the remote host, the text to send is not trimmed.
    QTest::newRow("spaces kept") << "  padded  ";
    QTest::newRow("10 MiB") << QString(qsizetype{10} * 1024 * 1024, u'x');
}

void tst_ConnectionControl::sendTransmitsTheBoxExactlyLogsItAndClearsTheBox()
{
    QFETCH(QString, text);

    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    const QString logBefore = rig.log();
    rig.window.txtSendReceive->setText(text);
    // A plain QLineEdit cuts its text at 32767 characters unless told otherwise, which the 10 MiB
    // row would run into. Checked before sending, so a cut by the box is not blamed on the send.
    QCOMPARE(rig.window.txtSendReceive->text().size(), text.size()); // no length cap
    rig.window.cmdSend->click();

    QCOMPARE(rig.socket.sent, QStringList{text});
    // A sent text is logged under the fake's localHostName, here "testhost".
    QVERIFY(rig.log() == logBefore + CrLf + QStringLiteral("testhost: ") + text);
    QCOMPARE(rig.window.txtSendReceive->text(), QString());
}

void tst_ConnectionControl::enterSendsAndIsPassedOnToTheBox()
{
    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    // The line edit emits this itself when it handles the key, so a count of 1 shows that the key
    // still reached it after the send.
    QSignalSpy returnPressed(rig.window.txtSendReceive, &QLineEdit::returnPressed);
    rig.window.txtSendReceive->setText(QStringLiteral("ping"));
    QTest::keyClick(rig.window.txtSendReceive, Qt::Key_Return);
    QCOMPARE(rig.socket.sent, QStringList{QStringLiteral("ping")});
    QCOMPARE(returnPressed.count(), 1);
    QVERIFY(rig.log().endsWith(CrLf + QStringLiteral("testhost: ping")));

    // The Enter key of the number pad has a key code of its own. The box was cleared by the first
    // send, so this one sends an empty text.
    QTest::keyClick(rig.window.txtSendReceive, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig.socket.sent, (QStringList{QStringLiteral("ping"), QString()}));
}

void tst_ConnectionControl::aRefusedSendKeepsTheTypedTextAndLogsNoSentEntry()
{
    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    rig.socket.refuse.insert(
        QStringLiteral("SendData"),
        CallResult::failure(SocketError::NotConnected, "Not connected: nothing was sent"));
    rig.window.txtSendReceive->setText(QStringLiteral("precious"));
    rig.window.cmdSend->click();
    QVERIFY(rig.log().endsWith(CrLf
                               + QStringLiteral("Connection Status: [Error 1101] Not "
                                                "connected: nothing was sent!")));
    // The "testhost: " label appears only on sent entries, so its absence shows that the refused
    // text was not logged as sent.
    QVERIFY(!rig.log().contains(QStringLiteral("testhost: ")));
    QCOMPARE(rig.window.txtSendReceive->text(), QStringLiteral("precious"));
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
}

void tst_ConnectionControl::receivedDataIsLoggedUnderTheRemoteHostFieldAsItIsThen()
{
    Rig rig;
    rig.selectListen();
    rig.start();
    rig.socket.fireConnectionRequest(1);
    const QString before = rig.log();

    rig.socket.fireDataArrival(QStringLiteral("one\r\ntwo"));
    // Edited between two arrivals: the first entry keeps the old label and the second gets the new
    // one, so the field is read when data arrives and not when the connection was made.
    rig.window.txtRemoteHost->setText(QStringLiteral("edited"));
    // Text that looks like placeholders must reach the log unchanged, which would fail if the data
    // were used as a format string.
    rig.socket.fireDataArrival(QStringLiteral("%1 %s"));
    QCOMPARE(rig.log(), before + CrLf + QStringLiteral("127.0.0.1: one\r\ntwo") + CrLf
                            + QStringLiteral("edited: %1 %s"));
    // One GetData per arrival; a second fetch would find the fake's buffer already empty.
    QCOMPARE(rig.socket.calls.count(QStringLiteral("GetData")), 2);
}

// Who said it: a peer's text that reads like a status line is still the peer's, and the sent and
// received entries count the bytes that went on the wire (escapes and line ending applied).
void tst_ConnectionControl::eachEntryIsLoggedWithItsKindAndTheBytesOnTheWire()
{
    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    rig.window.txtSendReceive->setLineEnding(LineEnding::CrLf);
    rig.window.txtSendReceive->setEscapes(true);
    rig.window.txtSendReceive->setText(QStringLiteral(R"(\x10\x00\xFF)"));
    rig.window.cmdSend->click();
    rig.socket.fireDataArrival(QStringLiteral("hi") + CrLf
                               + QStringLiteral("Connection Status: Socket disconnected."));
    rig.socket.fireError(SocketError::ConnectionRefused, QStringLiteral("Refused"));

    const MessageLog &log = *rig.window.messageLog;
    // The sent text's CR LF leaves an empty line that is still the sent entry's.
    QCOMPARE(log.lineCount(), 7);
    const std::vector<EntryKind> kinds = {
        EntryKind::Status,   EntryKind::Status,   EntryKind::Sent, EntryKind::Sent,
        EntryKind::Received, EntryKind::Received, EntryKind::Error};
    const std::vector<bool> firsts = {true, true, true, false, true, false, true};
    for (qsizetype line = 0; line < log.lineCount(); ++line) {
        QCOMPARE(log.lineEntry(line).kind, kinds[std::size_t(line)]);
        QCOMPARE(log.lineEntry(line).first, firsts[std::size_t(line)]);
    }
    QCOMPARE(log.entry(2).byteCount, 5);
    QCOMPARE(log.entryBytes(2), QByteArray("\x10\x00\xff\r\n", 5));
    QCOMPARE(log.entryBytes(3), QByteArray("hi\r\nConnection Status: Socket disconnected."));
    QCOMPARE(log.entry(4).kind, EntryKind::Error);
    QCOMPARE(log.entry(4).byteCount, 0);
}

namespace {

// Builds text with one code unit per byte through keptByteUnit(), so two bytes that form a single
// UTF-8 character stay two units here.
QString kept(std::initializer_list<uchar> bytes)
{
    QString text;
    for (const uchar byte : bytes)
        text += QChar(keptByteUnit(byte));
    return text;
}

} // namespace

void tst_ConnectionControl::theChosenOptionsShapeWhatGoesOutAndTheEntryShowsTheWire_data()
{
    // The line ending travels through the table as an int and is cast back to LineEnding in the
    // test.
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("escapes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("wire");  // what SendData is given
    QTest::addColumn<QString>("entry"); // what follows "testhost: " in the log

    const auto none = int(LineEnding::None);
    const QString get = QStringLiteral("GET / HTTP/1.0");
    QTest::newRow("nothing chosen: as typed") << none << false << get << get << get;
    // In the C++ source each backslash is doubled, so the typed text holds a backslash and a
    // letter, not a line break. With escapes off it goes out that way.
    QTest::newRow("nothing chosen: a backslash is a backslash") << none << false << "a\\r\\n"
                                                                << "a\\r\\n"
                                                                << "a\\r\\n";
    QTest::newRow("LF") << int(LineEnding::Lf) << false << get << get + "\n" << get + "\n";
    QTest::newRow("CR") << int(LineEnding::Cr) << false << get << get + "\r" << get + "\r";
    QTest::newRow("CR LF: the entry breaks the line as received data does")
        << int(LineEnding::CrLf) << false << get << get + "\r\n"
        << get + "\r\n";
    // The ending is added even to an empty text, so two characters go out.
    QTest::newRow("an empty text with CR LF") << int(LineEnding::CrLf) << false << ""
                                              << "\r\n"
                                              << "\r\n";
    // The typed text turns into six characters: a, tab, b, NUL, backslash and A. The length is
    // passed because the NUL would otherwise end the string after three.
    QTest::newRow("escapes") << none << true << R"(a\tb\0\\\x41)"
                             << QString::fromLatin1("a\tb\0\\A", 6)
                             << QString::fromLatin1("a\tb\0\\A", 6);
    // Escapes are turned into characters first and the chosen ending follows, so four characters
    // go out.
    QTest::newRow("escapes, then CR LF after them") << int(LineEnding::CrLf) << true << "\\r\\n"
                                                    << "\r\n\r\n"
                                                    << "\r\n\r\n";
    // What is sent has five units, two for each accented letter and one for the t. The entry reads
    // the same bytes as UTF-8 and shows three characters.
    QTest::newRow("escaped UTF-8 bytes read back as the character")
        << none << true << R"(\xC3\xA9t\xC3\xA9)" << kept({0xC3, 0xA9}) + 't' + kept({0xC3, 0xA9})
        << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
    // These two bytes are not valid UTF-8, so the entry cannot turn them into a character and
    // equals what was sent.
    QTest::newRow("a byte that is no UTF-8 stays a kept byte")
        << int(LineEnding::Lf) << true << "\\xFF\\x80" << kept({0xFF, 0x80}) + '\n'
        << kept({0xFF, 0x80}) + '\n';
    QTest::newRow("escapes off: typed escapes go out as typed")
        << int(LineEnding::Lf) << false << "\\xFF"
        << "\\xFF\n"
        << "\\xFF\n";
}

// The sent entry is what went out, read as a peer's data would be.
void tst_ConnectionControl::theChosenOptionsShapeWhatGoesOutAndTheEntryShowsTheWire()
{
    QFETCH(int, ending);
    QFETCH(bool, escapes);
    QFETCH(QString, typed);
    QFETCH(QString, wire);
    QFETCH(QString, entry);

    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    // Line ending and escapes are properties of the box and are applied when the text is sent; the
    // log entry is made from the result, not from what was typed.
    rig.window.txtSendReceive->setLineEnding(LineEnding(ending));
    rig.window.txtSendReceive->setEscapes(escapes);
    const QString logBefore = rig.log();
    rig.window.txtSendReceive->setText(typed);
    rig.window.cmdSend->click();

    QCOMPARE(rig.socket.sent, QStringList{wire});
    QCOMPARE(rig.log(), logBefore + CrLf + QStringLiteral("testhost: ") + entry);
    QCOMPARE(rig.window.txtSendReceive->text(), QString());
}

void tst_ConnectionControl::aMalformedEscapeIsRefusedAndTheTextStays_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    // Positions count from 1 and point at the backslash: in ab\q it is the third character.
    QTest::newRow("not an escape")
        << "ab\\q"
        << "\\q is not an escape (the escapes are \\r \\n \\t \\0 \\\\ and \\xHH), at "
           "character 3";
    // The digits are missing at the end, yet the position given is 1, where the escape starts.
    QTest::newRow("one hex digit") << "\\x4"
                                   << "\\x must be followed by two hex digits, at "
                                      "character 1";
    QTest::newRow("a lone backslash at the end")
        << "end\\"
        << "The text ends in a lone backslash (type \\\\ for a backslash), at "
           "character 4";
}

void tst_ConnectionControl::aMalformedEscapeIsRefusedAndTheTextStays()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);

    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    rig.window.txtSendReceive->setEscapes(true);
    // An ending is chosen as well, so a send that dropped the bad escape but still sent the CR LF
    // would show up in the sent list.
    rig.window.txtSendReceive->setLineEnding(LineEnding::CrLf);
    const QString logBefore = rig.log();
    rig.window.txtSendReceive->setText(typed);
    rig.window.cmdSend->click();

    QCOMPARE(rig.socket.sent, QStringList());
    // The sent list grows only when a send succeeds. Counting the calls also rules out one that
    // was tried and refused.
    QCOMPARE(rig.socket.calls.count(QStringLiteral("SendData")), 0);
    QCOMPARE(rig.log(),
             logBefore + CrLf + QStringLiteral("Connection Status: [Error 1009] ") + error + u'!');
    QCOMPARE(rig.window.txtSendReceive->text(), typed);
    // A text whose escapes are malformed does not enter the history either; it is only kept in the
    // box.
    QCOMPARE(rig.window.txtSendReceive->history().texts(), QList<QString>());
    QCOMPARE(rig.flags(), QStringLiteral("0111"));
}

// History holds what the user typed, escapes and all, so Up gives it back to edit; a refused
// send is not in it.
void tst_ConnectionControl::upBringsBackWhatWasTypedNotWhatWentOut()
{
    Rig rig;
    rig.start();
    rig.socket.fireConnect();
    SendBox *box = rig.window.txtSendReceive;
    box->setEscapes(true);
    box->setLineEnding(LineEnding::CrLf);
    // Typed as a backslash and a t. What goes out is a tab and CR LF, so the history check below
    // can tell the typed text from the sent one.
    box->setText(QStringLiteral("one\\t"));
    rig.window.cmdSend->click();
    rig.socket.refuse.insert(QStringLiteral("SendData"),
                             CallResult::failure(SocketError::NotConnected, "Not connected"));
    box->setText(QStringLiteral("refused"));
    rig.window.cmdSend->click();
    // Holds the first text alone: the second was well formed, but the socket refused it.
    QCOMPARE(box->history().texts(), QList<QString>{QStringLiteral("one\\t")});

    box->setFocus();
    // Up replaces the unsent "refused" in the box with the newest history text.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("one\\t"));
    // Going down past the newest history text must bring back the text that was in the box before
    // Up, so looking through the history loses nothing.
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->text(), QStringLiteral("refused"));
}

QTEST_MAIN(tst_ConnectionControl)
#include "tst_connection_control.moc"
