/*
 * Opens a real frmMain window, presses Ctrl+L or Ctrl+S in it and checks the log, the save dialog
 * and the widgets around them. The data-driven test runs once per pair of focused widget and key,
 * with control() turning the row's name into a widget. The other test fills in the window, clears
 * the log once and compares the rest with what was there. Each test builds its own window and
 * makes it active before moving the focus, since keyboard focus needs an active window.
 */
#include "app/program.h"
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_saver.h"
#include "log_view/message_log_view.h"
#include "main_window/frm_main.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace pelorin;

// Save Log... (Ctrl+S) and Clear Log (Ctrl+L) work wherever the focus is in the window, and
// Clear changes nothing but the log.
class tst_LogKeysInWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theKeysWorkWhereverTheFocusIs_data();
    void theKeysWorkWhereverTheFocusIs();
    void clearLeavesTheSendBoxAndTheSettingsAsTheyWere();

private:
    // Removed from disk with its contents when the test object is destroyed, after the last test
    // has run.
    QTemporaryDir m_home;
};

namespace {

// Gives null when no child widget has the object name, so the caller has to check the result.
QWidget *control(frmMain &window, const QString &name)
{
    // optMode is an array, so a name alone does not pick a button; its second element serves for
    // the row.
    if (name == QStringLiteral("optMode"))
        return window.optMode[1];
    return window.findChild<QWidget *>(name);
}

} // namespace

void tst_LogKeysInWindow::initTestCase()
{
    setUpApplication(programFonts());
    // The variable holds for the whole process, so it is set before the first window is created.
    qputenv("HOME", m_home.path().toLocal8Bit());
}

void tst_LogKeysInWindow::theKeysWorkWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<char>("key");
    // Seven names with two keys each make 14 rows.
    for (const char *name : {"txtMsgLog", "txtSendReceive", "txtRemoteHost", "txtLocalPort",
                             "cboProtocol", "optMode", "cmdStart"}) {
        QTest::addRow("Ctrl+L in %s", name) << QString::fromLatin1(name) << 'L';
        QTest::addRow("Ctrl+S in %s", name) << QString::fromLatin1(name) << 'S';
    }
}

void tst_LogKeysInWindow::theKeysWorkWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(char, key);
    frmMain window(programFonts());
    // A dialog drawn by Qt is an ordinary widget, so the test can ask whether it is visible and
    // close it.
    window.txtMsgLog->saver()->setDialogOptions(QFileDialog::DontUseNativeDialog);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A disabled widget cannot take the focus, so the txtSendReceive rows need this before
    // setFocus().
    window.txtSendReceive->setEnabled(true); // as once connected
    QWidget *target = control(window, focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    window.AppendStatus(QStringLiteral("Connection Status: Connected"));
    window.AppendEntry(QStringLiteral("peer: "), QStringLiteral("hello"));

    // The key goes to the focused widget and not to the window, so a widget that kept the key for
    // itself would fail its row.
    QTest::keyClick(target, key == 'L' ? Qt::Key_L : Qt::Key_S, Qt::ControlModifier);
    if (key == 'L') {
        QCOMPARE(window.messageLog->text(), QString());
        QVERIFY(!window.txtMsgLog->saver()->fileDialog());
    } else {
        QFileDialog *dialog = window.txtMsgLog->saver()->fileDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Opening the dialog must leave the log whole: two entries parted by one line break, with
        // none after the last.
        QCOMPARE(window.messageLog->text(),
                 QStringLiteral("Connection Status: Connected\r\npeer: hello"));
        dialog->reject();
    }
    // Nothing typed anywhere.
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        QVERIFY(!edit->text().contains(QLatin1Char(key == 'L' ? 'l' : 's')));
}

void tst_LogKeysInWindow::clearLeavesTheSendBoxAndTheSettingsAsTheyWere()
{
    frmMain window(programFonts());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.txtSendReceive->setEnabled(true);
    // Stored before the box gets its unsent text, so that Up has an entry to recall at the end.
    window.txtSendReceive->rememberSent(QStringLiteral("first"));
    window.txtSendReceive->setText(QStringLiteral("being typed"));
    window.txtRemoteHost->setText(QStringLiteral("127.0.0.1"));
    window.txtRemotePort->setText(QStringLiteral("7"));
    window.optMode[1]->setChecked(true);
    window.txtState->setText(QStringLiteral("7"));
    window.txtSendReceive->setFocus();
    window.AppendStatus(QStringLiteral("Connection Status: Connected"));
    // Measured after rememberSent(), so the size compared later includes the stored entry.
    const qsizetype historyBytes = window.txtSendReceive->history().bytes();

    QTest::keyClick(window.txtSendReceive, Qt::Key_L, Qt::ControlModifier);

    QCOMPARE(window.messageLog->text(), QString());
    QCOMPARE(window.txtSendReceive->text(), QStringLiteral("being typed"));
    QCOMPARE(window.txtSendReceive->history().bytes(), historyBytes);
    QCOMPARE(QApplication::focusWidget(), window.txtSendReceive);
    QCOMPARE(window.txtRemoteHost->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(window.txtRemotePort->text(), QStringLiteral("7"));
    QVERIFY(window.optMode[1]->isChecked());
    QCOMPARE(window.txtState->text(), QStringLiteral("7"));
    // The history still recalls what was sent.
    QTest::keyClick(window.txtSendReceive, Qt::Key_Up);
    // Up replaces the unsent text with the recalled entry, which is why this comes after the check
    // that the text survived.
    QCOMPARE(window.txtSendReceive->text(), QStringLiteral("first"));
}

QTEST_MAIN(tst_LogKeysInWindow)
#include "tst_log_keys_in_window.moc"
