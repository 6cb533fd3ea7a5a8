// What the machine is called and where it is reached, against Qt's own view of its interfaces.

#include "socket/local_machine.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTest>

using namespace pelorin;

// Compares LocalMachine's functions with a second source: the host name with QHostInfo's, the
// first address with a walk over QNetworkInterface, and plainAddress with a table of literals. The
// first two expectations are worked out on the machine that runs the tests, so they follow its own
// name and interfaces. The tests share no state and can run in whatever order.
class tst_LocalMachine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theHostNameIsTheSystemsOwn();
    void theAddressIsTheFirstIPv4OfAnInterfaceThatIsUpAndNotLoopback();
    void plainAddressDropsOnlyTheMappedPrefix_data();
    void plainAddressDropsOnlyTheMappedPrefix();
};

void tst_LocalMachine::theHostNameIsTheSystemsOwn()
{
    QVERIFY(!LocalMachine::hostName().isEmpty());
    QCOMPARE(LocalMachine::hostName(), QHostInfo::localHostName());
}

// Qt's interface list is the reference: the same rule applied to it gives the same address, and
// 127.0.0.1 where no interface qualifies.
void tst_LocalMachine::theAddressIsTheFirstIPv4OfAnInterfaceThatIsUpAndNotLoopback()
{
    QString expected = QStringLiteral("127.0.0.1");
    bool found = false;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (!found && entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                expected = entry.ip().toString();
                found = true;
            }
        }
    }
    const QString address = LocalMachine::firstIPv4Address();
    QCOMPARE(address, expected);
    QCOMPARE(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol);
}

void tst_LocalMachine::plainAddressDropsOnlyTheMappedPrefix_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("plain");
    QTest::newRow("an IPv4 peer of a dual-stack socket") << "::ffff:192.0.2.7"
                                                         << "192.0.2.7";
    QTest::newRow("IPv4 as it is") << "198.51.100.1"
                                   << "198.51.100.1";
    QTest::newRow("IPv6 as it is") << "2001:db8::1"
                                   << "2001:db8::1";
    // Guards against treating the two loopbacks as equal.
    QTest::newRow("IPv6 loopback is not IPv4's") << "::1"
                                                 << "::1";
}

void tst_LocalMachine::plainAddressDropsOnlyTheMappedPrefix()
{
    QFETCH(QString, address);
    QFETCH(QString, plain);
    QCOMPARE(LocalMachine::plainAddress(QHostAddress(address)).toString(), plain);
}

QTEST_MAIN(tst_LocalMachine)
#include "tst_local_machine.moc"
