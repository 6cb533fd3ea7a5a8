/*
 * Checks the main window's layout, fonts, starting state, keyboard handling, accessible role and
 * drawing. Tests that need a window build their own, so none depends on what another left behind;
 * those about the log's keys and menu take theirs from a whole Program. Tests that follow the
 * focus show and activate the window first, because QApplication::focusWidget() is null while no
 * window of the program is active. Geometry is compared either with tables of numbers or with a
 * second window left at its default size. Several checks wait with QTRY macros, since resizing,
 * key clicks and the passing of the focus can finish later in the event loop.
 */
#include "app/program.h"
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_view_menu.h"
#include "log_view/message_log_view.h"
#include "main_window/frame_box.h"
#include "main_window/frm_main.h"
#include "support/menu_actions.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace pelorin;

class tst_FrmMain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this slot once, before the others, so the font and the accessible interfaces are
    // in place when the first window is built.
    void initTestCase();
    void theWindowHasItsCaptionSizeIconAndTimer();
    void everyControlIsWhereAndWhatItShouldBe_data();
    void everyControlIsWhereAndWhatItShouldBe();
    void enlargedTheLogTakesTheRoomAndTheRestKeepsItsPlace_data();
    void enlargedTheLogTakesTheRoomAndTheRestKeepsItsPlace();
    void maximisedTheLogFillsTheScreenRightAndBelow();
    void enlargedTheLogShowsMoreOfItsRowsAndColumns();
    void fontsAreTahomaAndTheFrameCaptionIsBold();
    void everyCaptionFitsItsControl();
    void atCreationOnlyStartIsEnabledAndTheDefaultsAreSet();
    void theModeButtonsAreExclusive();
    void tabFollowsTheOrderAndSkipsDisabledControls();
    void accessKeysActOnlyWhileTheirButtonIsEnabled_data();
    void accessKeysActOnlyWhileTheirButtonIsEnabled();
    void theFirstShowCountsAsTheFirstActivationOnce();
    void enterPressesTheButtonWithTheFocus_data();
    void enterPressesTheButtonWithTheFocus();
    void theFocusPassesBetweenStartAndStop();
    void assistiveTechnologySeesAWindowNamedAfterItsCaption();
    void theFrameIsDrawnPixelForPixelAsFusionDrawsIt_data();
    void theFrameIsDrawnPixelForPixelAsFusionDrawsIt();
    void noAltLetterChangesAControl_data();
    void noAltLetterChangesAControl();
    void theLogsKeysWorkWhereverTheFocusIs_data();
    void theLogsKeysWorkWhereverTheFocusIs();
    void theLogsMenuListsItsKeys();
    void noControlTakesTheLogsKeysForItself_data();
    void noControlTakesTheLogsKeysForItself();
    void theReadOnlyFieldsTextIsLegible();
    void theWindowOpensCentredOrElseWithItsCornerOnTheScreen_data();
    void theWindowOpensCentredOrElseWithItsCornerOnTheScreen();
};

// The application as the program sets it up: its font, and the accessible interfaces.
void tst_FrmMain::initTestCase() { setUpApplication(programFonts()); }

void tst_FrmMain::theWindowHasItsCaptionSizeIconAndTimer()
{
    frmMain window(programFonts());
    QCOMPARE(window.windowTitle(), QStringLiteral("Pelorin"));
    QCOMPARE(window.size(), QSize(682, 335));
    QCOMPARE(window.minimumSize(), QSize(682, 335)); // it can grow, never shrink
    // QWIDGETSIZE_MAX is Qt's value for a widget without an upper limit.
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(24, 24)));
    // The timer has to run from construction on, before the window is shown.
    QVERIFY(window.tmrListen->isActive());
    QCOMPARE(window.tmrListen->interval(), 1000);
    QVERIFY(!window.tmrListen->isSingleShot());
}

void tst_FrmMain::everyControlIsWhereAndWhatItShouldBe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twipsGeometry");
    QTest::addColumn<bool>("enabled");

    // The name serves twice, as the label of the table row and as the object name by which the
    // test finds the control. Positions are relative to the container, so those inside the frame
    // count from the frame's corner.
    auto row = [](const char *name, const char *container, const char *kind, const char *caption,
                  int l, int t, int w, int h, bool enabled) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(container)
                            << QString::fromLatin1(kind) << QString::fromLatin1(caption)
                            << QRect(l, t, w, h) << enabled;
    };
    row("Frame1", "frmMain", "pelorin::FrameBox", "SOCKET CONNECTIVITY SETTINGS", 150, 135, 4515,
        4185, true);
    // One entry makes two table rows, a label and its field. The fields are 360 twips apart, 24
    // pixels, and each label sits 60 twips, or 4 pixels, below the top of its field.
    const struct
    {
        const char *label, *labelCaption;
        int labelTop;
        const char *field, *fieldKind;
        int fieldTop;
        bool editable;
    } rows[] = {
        {"Label9", "Local Host ", 450, "txtLocalHost", "QLineEdit", 390, false},
        {"Label5", "Local IP ", 810, "txtLocalIP", "QLineEdit", 750, false},
        {"Label1", "Local Port ", 1170, "txtLocalPort", "QLineEdit", 1110, true},
        {"Label2", "Protocol ", 1530, "cboProtocol", "QComboBox", 1470, true},
        {"Label3", "Remote Host ", 1890, "txtRemoteHost", "QLineEdit", 1830, true},
        {"Label7", "Remote Host IP ", 2250, "txtRemoteHostIP", "QLineEdit", 2190, false},
        {"Label4", "Remote Port ", 2610, "txtRemotePort", "QLineEdit", 2550, true},
        {"Label6", "Socket Handle ", 2970, "txtSocketHandle", "QLineEdit", 2910, false},
        {"Label8", "Socket State ", 3330, "txtState", "QLineEdit", 3270, false},
    };
    for (const auto &r : rows) {
        // The trailing space is part of a label's caption and is compared with it. The label is
        // wide enough to run on beneath its field: it ends at 330 + 1785 = 2115 twips and the
        // field starts at 1590.
        row(r.label, "Frame1", "QLabel", r.labelCaption, 330, r.labelTop, 1785, 285, true);
        // Fields the user cannot edit are disabled widgets, so the editable flag goes into the
        // enabled column.
        row(r.field, "Frame1", r.fieldKind, "", 1590, r.fieldTop, 2625, 315, r.editable);
    }
    row("Label10", "Frame1", "QLabel", "Mode", 330, 3720, 1785, 285, true);
    row("optMode_0", "Frame1", "QRadioButton", "Connect", 1920, 3720, 1005, 225, true);
    row("optMode_1", "Frame1", "QRadioButton", "Listen", 3090, 3720, 1005, 225, true);
    row("cmdStart", "frmMain", "QPushButton", "&Start", 2400, 4440, 1095, 345, true);
    row("cmdStop", "frmMain", "QPushButton", "S&top", 3540, 4440, 1095, 345, false);
    row("txtMsgLog", "frmMain", "pelorin::MessageLogView", "", 4770, 210, 5265, 3915, true);
    row("txtSendReceive", "frmMain", "pelorin::SendBox", "", 4770, 4200, 4545, 585, false);
    row("cmdSend", "frmMain", "QPushButton", "Se&nd", 9360, 4200, 705, 600, false);
}

void tst_FrmMain::everyControlIsWhereAndWhatItShouldBe()
{
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, twipsGeometry);
    QFETCH(bool, enabled);

    frmMain window(programFonts());
    // findChild() searches all levels, so it finds the controls in the frame as well as those
    // placed directly on the window.
    auto *w = window.findChild<QWidget *>(name);
    QVERIFY(w);
    // The class name is that of the object's own class, so a control that was swapped for a base
    // class or a subclass with its own meta-object fails here.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QCOMPARE(w->parentWidget()->objectName(), container);
    // Fifteen twips make a pixel. Every number in the table is a multiple of 15, so the division
    // loses nothing: the frame's 4515 x 4185 becomes 301 x 279.
    const QRect px(twipsGeometry.x() / 15, twipsGeometry.y() / 15, twipsGeometry.width() / 15,
                   twipsGeometry.height() / 15);
    QCOMPARE(w->geometry(), px);
    QCOMPARE(w->isEnabled(), enabled);
    // Only these three kinds of control have a caption. For the fields, the list and the log the
    // column is empty and is not compared.
    if (auto *label = qobject_cast<QLabel *>(w)) {
        QCOMPARE(label->text(), caption);
        QVERIFY(label->alignment() & Qt::AlignLeft);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        QCOMPARE(button->text(), caption);
    } else if (auto *frame = qobject_cast<QGroupBox *>(w)) {
        QCOMPARE(frame->title(), caption);
        QCOMPARE(frame->focusPolicy(), Qt::NoFocus);
    }
}

void tst_FrmMain::enlargedTheLogTakesTheRoomAndTheRestKeepsItsPlace_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("log");
    QTest::addColumn<QRect>("sendBox");
    QTest::addColumn<QRect>("send");

    // At the default size: the log at 318, 14 (351 x 261), the box at 318, 280 (303 x 39), Send
    // at 624, 280 (47 x 40).
    QTest::newRow("the default size")
        << QSize(682, 335) << QSize(682, 335) << QRect(318, 14, 351, 261)
        << QRect(318, 280, 303, 39) << QRect(624, 280, 47, 40);
    // One pixel more each way shows how the room is shared: the log grows by 1 x 1, the send box
    // moves down 1 and widens by 1, and Send moves 1 right and 1 down.
    QTest::newRow("a pixel larger both ways")
        << QSize(683, 336) << QSize(683, 336) << QRect(318, 14, 352, 262)
        << QRect(318, 281, 304, 39) << QRect(625, 281, 47, 40);
    // The extra width is 1000 - 682 = 318, which gives the log 351 + 318 = 669, the box 303 + 318
    // = 621, and puts Send at 624 + 318 = 942.
    QTest::newRow("only wider") << QSize(1000, 335) << QSize(1000, 335) << QRect(318, 14, 669, 261)
                                << QRect(318, 280, 621, 39) << QRect(942, 280, 47, 40);
    // The extra height is 600 - 335 = 265: the log becomes 261 + 265 = 526 high, and the row below
    // it moves from 280 to 545.
    QTest::newRow("only taller") << QSize(682, 600) << QSize(682, 600) << QRect(318, 14, 351, 526)
                                 << QRect(318, 545, 303, 39) << QRect(624, 545, 47, 40);
    // Here the window is 1238 wider and 745 higher, so the log is 351 + 1238 = 1589 by 261 + 745 =
    // 1006, and the two controls below it start at 280 + 745 = 1025.
    QTest::newRow("a full HD screen")
        << QSize(1920, 1080) << QSize(1920, 1080) << QRect(318, 14, 1589, 1006)
        << QRect(318, 1025, 1541, 39) << QRect(1862, 1025, 47, 40);
    // The requested size is below the window's minimum, so the resize stops at that minimum and
    // nothing moves.
    QTest::newRow("smaller than the default: held at it")
        << QSize(400, 200) << QSize(682, 335) << QRect(318, 14, 351, 261)
        << QRect(318, 280, 303, 39) << QRect(624, 280, 47, 40);
    // Each direction is limited by itself: the width stays at 682 while the height still follows
    // the request.
    QTest::newRow("narrower and taller: only taller")
        << QSize(500, 600) << QSize(682, 600) << QRect(318, 14, 351, 526)
        << QRect(318, 545, 303, 39) << QRect(624, 545, 47, 40);
}

// The settings frame with everything in it and Start and Stop stay where they are at the default
// size; the log grows right and down, and the send box and Send stay under it, the box growing
// with the log's width and Send keeping its size at the box's right.
void tst_FrmMain::enlargedTheLogTakesTheRoomAndTheRestKeepsItsPlace()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, size);
    QFETCH(QRect, log);
    QFETCH(QRect, sendBox);
    QFETCH(QRect, send);

    // Never shown or resized, so its controls keep the places they were given at construction and
    // can be compared by name.
    const frmMain atDefault(programFonts());
    frmMain window(programFonts());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(requested);
    QTRY_COMPARE(window.size(), size);
    QCOMPARE(window.txtMsgLog->geometry(), log);
    QCOMPARE(window.txtSendReceive->geometry(), sendBox);
    QCOMPARE(window.cmdSend->geometry(), send);

    QList<QWidget *> staying = {window.Frame1, window.cmdStart, window.cmdStop};
    // Direct children only, which leaves out widgets that Qt creates inside the controls, such as
    // the parts of the protocol list.
    staying += window.Frame1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Fails when a control is added to the frame or taken away, so the loop below cannot silently
    // cover fewer than the 24 it is meant for.
    QCOMPARE(staying.size(), 3 + 10 + 9 + 2); // the frame's labels, fields and option buttons
    for (QWidget *w : staying) {
        const auto *same = atDefault.findChild<QWidget *>(w->objectName());
        QVERIFY2(same, qPrintable(w->objectName()));
        QCOMPARE(w->geometry(), same->geometry());
    }

    // Made the default size again, every control is back at its place.
    window.resize(400, 200);
    // The request is too small and ends at the minimum, which is the default size. Coming back
    // from a larger size shows that the layout is worked out anew and keeps no leftover offset.
    QTRY_COMPARE(window.size(), QSize(682, 335));
    for (QWidget *w :
         std::initializer_list<QWidget *>{window.txtMsgLog, window.txtSendReceive, window.cmdSend})
        QCOMPARE(w->geometry(), atDefault.findChild<QWidget *>(w->objectName())->geometry());
}

// As a window manager maximises it: the platform window takes the screen's available room, and
// the log the room right and below, its edges as far from the window's as at the default size.
void tst_FrmMain::maximisedTheLogFillsTheScreenRightAndBelow()
{
    frmMain window(programFonts());
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // With less than about 20 pixels to gain, the checks for a larger window would prove nothing.
    if (screen.width() <= 682 + 20 || screen.height() <= 335 + 20)
        QSKIP("the screen is no larger than the window");
    // The frame geometry includes the title bar and borders, so it is this, and not the window's
    // own size, that has to fill the available room.
    QTRY_COMPARE(window.frameGeometry(), screen);
    const QSize size = window.size();
    QVERIFY(size.width() > 682 && size.height() > 335);
    // The margins are those of the default size: 682 - (318 + 351) = 13 at the right and 335 - (14
    // + 261) = 60 below.
    QCOMPARE(window.txtMsgLog->geometry(),
             QRect(318, 14, size.width() - 318 - 13, size.height() - 14 - 60));
    // Send keeps its distance from the bottom right corner: 682 - 624 = 58 and 335 - 280 = 55.
    QCOMPARE(window.cmdSend->geometry(), QRect(size.width() - 58, size.height() - 55, 47, 40));
    QCOMPARE(window.cmdStart->geometry(), QRect(160, 296, 73, 23));

    window.showNormal();
    QTRY_COMPARE(window.size(), QSize(682, 335));
    QCOMPARE(window.txtMsgLog->geometry(), QRect(318, 14, 351, 261));
}

// The log's view uses the room it is given: its rows and its columns follow the window's size.
void tst_FrmMain::enlargedTheLogShowsMoreOfItsRowsAndColumns()
{
    frmMain window(programFonts());
    // 300 lines of more than 300 characters overflow the view both ways, before and after it
    // grows, so both scroll bars stay in use.
    for (int i = 0; i < 300; ++i)
        window.AppendEntry(QStringLiteral("peer: line %1 ").arg(i) + QString(300, u'x'));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *rows = window.txtMsgLog->verticalScrollBar();
    QScrollBar *columns = window.txtMsgLog->horizontalScrollBar();
    const int rowsAtDefault = rows->pageStep();
    const int widthAtDefault = columns->pageStep();
    const QSize viewportAtDefault = window.txtMsgLog->viewport()->size();
    QVERIFY(rowsAtDefault > 5);

    window.resize(682 + 400, 335 + 300);
    QTRY_COMPARE(window.txtMsgLog->viewport()->size(), viewportAtDefault + QSize(400, 300));
    // The horizontal page step is in pixels and grows by exactly the extra width. The vertical one
    // counts rows and needs the estimate below.
    QCOMPARE(columns->pageStep(), widthAtDefault + 400);
    // The division rounds down, so a row is less than rowHeight + 1 pixels high, and dividing by
    // that gives a number of extra rows the view is sure to reach. With 240 pixels and 18 rows,
    // for example, rowHeight is 13 and 300 / 14 asks for 21 more.
    const int rowHeight = viewportAtDefault.height() / rowsAtDefault;
    QVERIFY2(rows->pageStep() >= rowsAtDefault + 300 / (rowHeight + 1),
             qPrintable(QStringLiteral("%1 rows shown enlarged, %2 at the default size")
                            .arg(rows->pageStep())
                            .arg(rowsAtDefault)));
    // The scroll bars are at the enlarged log's edges.
    QCOMPARE(rows->mapTo(&window, rows->rect().bottomRight()).x(),
             window.txtMsgLog->geometry().right() - window.txtMsgLog->frameWidth());
    QCOMPARE(columns->mapTo(&window, columns->rect().bottomLeft()).y(),
             window.txtMsgLog->geometry().bottom() - window.txtMsgLog->frameWidth());
}

void tst_FrmMain::fontsAreTahomaAndTheFrameCaptionIsBold()
{
    frmMain window(programFonts());
    const QStringList tahoma{QStringLiteral("Tahoma")};
    // QFontInfo tells which font the system really uses, while QFont only repeats the name asked
    // for. Where another font stands in, the family is not checked and the rest still is.
    const bool haveTahoma = QFontInfo(programFonts().window).family() == QStringLiteral("Tahoma");
    if (!haveTahoma)
        qWarning("Tahoma is not installed: checking sizes and weights only");

    const QFont frame = window.Frame1->captionFont();
    // At 96 dots per inch 6.75 points are 9 pixels, and the 8.25 points of the other controls are
    // 11.
    QCOMPARE(frame.pointSizeF(), 6.75);
    QVERIFY(frame.bold());
    QCOMPARE(window.Frame1->palette().color(QPalette::WindowText), QColor(Qt::black));

    // One or more controls of each kind, since each could have been given a font of its own
    // instead of taking over the window's.
    const QList<QWidget *> regular = {window.cmdStart,       window.cmdStop,    window.txtMsgLog,
                                      window.txtSendReceive, window.cmdSend,    window.Label1,
                                      window.txtLocalPort,   window.optMode[0], window.cboProtocol};
    for (QWidget *w : regular) {
        QCOMPARE(w->font().pointSizeF(), 8.25);
        QVERIFY2(!w->font().bold(), qPrintable(w->objectName()));
        if (haveTahoma)
            QCOMPARE(QFontInfo(w->font()).family(), QStringLiteral("Tahoma"));
    }
}

void tst_FrmMain::everyCaptionFitsItsControl()
{
    frmMain window(programFonts());
    // A label shows until its row's field begins.
    const int labelRoom = (1590 - 330) / 15;
    for (QLabel *label : window.Frame1->findChildren<QLabel *>()) {
        const QFontMetrics fm(label->font());
        // The room is (1590 - 330) / 15 = 84 pixels, not the label's own 119, because the rest
        // lies beneath the field. The trailing space is trimmed, as it may run under the field
        // unseen.
        QVERIFY2(fm.horizontalAdvance(label->text().trimmed()) <= labelRoom,
                 qPrintable(label->text()));
        QVERIFY2(fm.height() <= label->height(), qPrintable(label->text()));
    }
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        const QFontMetrics fm(button->font());
        // The ampersand marks the access key and is not drawn as a character, so it must not count
        // towards the width.
        const QString text = QString(button->text()).remove(u'&');
        // The 8 pixels, like the 4 in the height below, leave room for the button's border around
        // the text.
        QVERIFY2(fm.horizontalAdvance(text) + 8 <= button->width(), qPrintable(text));
        QVERIFY2(fm.height() + 4 <= button->height(), qPrintable(text));
    }
    for (QRadioButton *option : window.optMode) {
        const QFontMetrics fm(option->font());
        // The round indicator and the gap after it come out of the same width as the text, and
        // their sizes depend on the style in use.
        const int indicator = option->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth)
                              + option->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
        QVERIFY2(indicator + fm.horizontalAdvance(option->text()) <= option->width(),
                 qPrintable(option->text()));
    }
    const QFontMetrics frameFm(window.Frame1->captionFont());
    QVERIFY(frameFm.horizontalAdvance(window.Frame1->title()) < window.Frame1->width() - 16);
}

void tst_FrmMain::atCreationOnlyStartIsEnabledAndTheDefaultsAreSet()
{
    frmMain window(programFonts());
    QVERIFY(window.cmdStart->isEnabled());
    QVERIFY(!window.cmdStop->isEnabled());
    QVERIFY(!window.cmdSend->isEnabled());
    QVERIFY(!window.txtSendReceive->isEnabled());
    QVERIFY(window.optMode[0]->isChecked());
    QVERIFY(!window.optMode[1]->isChecked());
    QCOMPARE(window.txtRemotePort->text(), QStringLiteral("1998"));
    QVERIFY(window.messageLog->isEmpty());
    // Reading the text as an address and writing it out again must give the same text, so the
    // default is a complete IPv4 address in its usual form and not a host name or a shortened one.
    const QHostAddress remote(window.txtRemoteHost->text());
    QCOMPARE(remote.protocol(), QAbstractSocket::IPv4Protocol);
    QCOMPARE(remote.toString(), window.txtRemoteHost->text()); // written dotted
    QCOMPARE(window.cboProtocol->count(), 0);                  // filled at load
    QVERIFY(!window.cboProtocol->isEditable());
    // These fields have no content until something outside the window's constructor fills them.
    for (QLineEdit *field : {window.txtLocalHost, window.txtLocalIP, window.txtLocalPort,
                             window.txtRemoteHostIP, window.txtSocketHandle, window.txtState})
        QVERIFY(field->text().isEmpty());
    // A Qt line edit stops at 32767 characters unless given another limit and cuts off longer
    // text, so the send box needs its own.
    QVERIFY(window.txtSendReceive->maxLength() > 10 * 1024 * 1024);
}

void tst_FrmMain::theModeButtonsAreExclusive()
{
    frmMain window(programFonts());
    // A click on either button has to clear the other, so both directions are tried.
    window.optMode[1]->click();
    QVERIFY(window.optMode[1]->isChecked());
    QVERIFY(!window.optMode[0]->isChecked());
    window.optMode[0]->click();
    QVERIFY(window.optMode[0]->isChecked());
    QVERIFY(!window.optMode[1]->isChecked());
}

void tst_FrmMain::tabFollowsTheOrderAndSkipsDisabledControls()
{
    frmMain window(programFonts());
    window.cboProtocol->addItem(QStringLiteral("TCP Protocol"));
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Starts at the log each time and sends Tab to whichever control has the focus by then, so the
    // list shows the order the user meets and not just the order set in the code.
    auto walk = [&](int steps) {
        QStringList seen;
        window.txtMsgLog->setFocus();
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
        }
        return seen;
    };
    // The pair of option buttons is one tab stop, at the button that is set; the arrow keys move
    // within it.
    QCOMPARE(walk(8), (QStringList{"txtRemotePort", "txtRemoteHost", "cboProtocol", "txtLocalPort",
                                   "optMode_0", "cmdStart", "txtMsgLog", "txtRemotePort"}));
    // The walk ended on the remote port, one stop past the log, so going backwards passes the log,
    // then Start, since Stop is still disabled, and then the option buttons.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), window.txtMsgLog);
    QTest::keyClick(window.txtMsgLog, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(window.cmdStart, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), window.optMode[0]);
    // An arrow key moves the focus to the other option button and sets it in the same step, so
    // from here on the second button is the pair's tab stop.
    QTest::keyClick(window.optMode[0], Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), window.optMode[1]);
    QVERIFY(window.optMode[1]->isChecked());
    QTest::keyClick(window.optMode[1], Qt::Key_Tab);
    // Coming back from Start has to lead to the button that is set, not to the first of the pair.
    QTest::keyClick(window.cmdStart, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), window.optMode[1]);
    window.optMode[0]->setChecked(true);

    // With these three enabled the order is complete. The list below starts with the two controls
    // that were skipped before and ends with Stop after Start.
    window.cmdSend->setEnabled(true);
    window.txtSendReceive->setEnabled(true);
    window.cmdStop->setEnabled(true);
    window.optMode[1]->setChecked(true);
    QCOMPARE(walk(9),
             (QStringList{"cmdSend", "txtSendReceive", "txtRemotePort", "txtRemoteHost",
                          "cboProtocol", "txtLocalPort", "optMode_1", "cmdStart", "cmdStop"}));
}

void tst_FrmMain::accessKeysActOnlyWhileTheirButtonIsEnabled_data()
{
    // The letters are those marked in the captions: S in &Start, T in S&top and N in Se&nd.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("Alt+S Start") << "cmdStart" << int(Qt::Key_S);
    QTest::newRow("Alt+T Stop") << "cmdStop" << int(Qt::Key_T);
    QTest::newRow("Alt+N Send") << "cmdSend" << int(Qt::Key_N);
}

// Tries each key first with its button disabled, from two different text fields, and then with the
// button enabled.
void tst_FrmMain::accessKeysActOnlyWhileTheirButtonIsEnabled()
{
    QFETCH(QString, button);
    QFETCH(int, key);

    frmMain window(programFonts());
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *target = window.findChild<QPushButton *>(button);
    // Set up before the first key, so a click made while the button is disabled would show in the
    // final count of 1.
    QSignalSpy clicked(target, &QPushButton::clicked);

    // An access key presses the button at once and clicks it a moment later. While the button
    // is disabled the key does nothing at all: it must not type into the field with the focus.
    window.txtRemotePort->setFocus();
    target->setEnabled(false);
    QTest::keyClick(window.txtRemotePort, Qt::Key(key), Qt::AltModifier);
    QVERIFY(!target->isDown());
    QCOMPARE(window.txtRemotePort->text(), QStringLiteral("1998"));
    // The send box is a class of its own and may treat keys differently from a plain line edit, so
    // it is tried as well as the remote port.
    window.txtSendReceive->setEnabled(true);
    window.txtSendReceive->setFocus();
    QTest::keyClick(window.txtSendReceive, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(window.txtSendReceive->text(), QString());

    target->setEnabled(true);
    QTest::keyClick(&window, Qt::Key(key), Qt::AltModifier);
    // Checked before the event loop runs again, because the button is down only for the moment
    // until its click.
    QVERIFY(target->isDown());
    QTRY_COMPARE(clicked.count(), 1);
}

void tst_FrmMain::theFirstShowCountsAsTheFirstActivationOnce()
{
    frmMain window(programFonts());
    QSignalSpy activated(&window, &frmMain::firstActivated);
    window.show();
    // The signal may come after show() returns, so the test waits for it.
    QTRY_COMPARE(activated.count(), 1);
    window.hide();
    window.show();
    QApplication::setActiveWindow(&window);
    // Handles the events of the second show before the count is compared, as a second signal still
    // waiting in the queue would otherwise be missed.
    QCoreApplication::processEvents();
    QCOMPARE(activated.count(), 1);
}

void tst_FrmMain::enterPressesTheButtonWithTheFocus_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return on Start") << "cmdStart" << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The Enter key of the number pad arrives with KeypadModifier set, so the button must not take
    // every modifier as a sign that this is not a plain Enter.
    QTest::newRow("Enter on Stop") << "cmdStop" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Return on Send") << "cmdSend" << int(Qt::Key_Return) << int(Qt::NoModifier);
}

void tst_FrmMain::enterPressesTheButtonWithTheFocus()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    frmMain window(programFonts());
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *target = window.findChild<QPushButton *>(button);
    // Stop and Send start out disabled, and a disabled button cannot take the focus.
    target->setEnabled(true);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
    QSignalSpy clicked(target, &QPushButton::clicked);

    // Like an access key, Enter presses the button at once and clicks it a moment later.
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(target->isDown());
    QTRY_COMPARE(clicked.count(), 1);
    QVERIFY(!target->isDown());
    // Held down, the key presses the button once, not once per repeat; with Ctrl it is not the
    // plain Enter. Neither presses the button.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
    // Sent as an event of its own because keyClick() has no way to mark a key press as a repeat.
    // The true at the end of the constructor does that.
    QApplication::sendEvent(target, &repeat);
    QVERIFY(!target->isDown());
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers) | Qt::ControlModifier);
    QVERIFY(!target->isDown());
    // Still the one click from the first key press, so neither the repeat nor Ctrl with the key
    // added another.
    QCOMPARE(clicked.count(), 1);
}

void tst_FrmMain::theFocusPassesBetweenStartAndStop()
{
    frmMain window(programFonts());
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // As Start does: disable Start, then enable Stop.
    window.cmdStart->setFocus(Qt::TabFocusReason);
    // Start loses the focus here, while Stop is still disabled and cannot take it. The focus can
    // reach Stop only after the next call, which is why the result is waited for.
    window.cmdStart->setEnabled(false);
    window.cmdStop->setEnabled(true);
    QTRY_COMPARE(QApplication::focusWidget(), window.cmdStop);

    // As Stop and a socket error do: enable Start, then disable Stop.
    window.cmdStart->setEnabled(true);
    window.cmdStop->setEnabled(false);
    // In this order Start is already enabled when Stop loses the focus, and the outcome has to be
    // the same as the other way round.
    QTRY_COMPARE(QApplication::focusWidget(), window.cmdStart);

    // Where the partner stays disabled the focus stays where Qt put it: the next enabled control.
    window.cmdStart->setEnabled(false);
    QCOMPARE(QApplication::focusWidget(), window.txtMsgLog);
    // Lets anything that was put off until the event loop run, so that a late move of the focus to
    // the disabled Stop would show in the second comparison.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), window.txtMsgLog);

    // A button disabled while another control has the focus takes nothing away from it.
    window.cmdStart->setEnabled(true);
    window.txtRemotePort->setFocus();
    window.cmdStart->setEnabled(false);
    window.cmdStop->setEnabled(true);
    // Stop was enabled just after Start was disabled, the same order as above, so only the place
    // of the focus tells the two cases apart.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), window.txtRemotePort);
}

void tst_FrmMain::assistiveTechnologySeesAWindowNamedAfterItsCaption()
{
    frmMain window(programFonts());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(iface);
    // Not a filler (Qt's default for a plain widget): screen readers announce windows by role.
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Pelorin"));
}

void tst_FrmMain::theFrameIsDrawnPixelForPixelAsFusionDrawsIt_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("points");
    // The size is that of the frame in the window: 4515 / 15 = 301 by 4185 / 15 = 279 pixels.
    QTest::newRow("the window's frame")
        << QStringLiteral("SOCKET CONNECTIVITY SETTINGS") << QSize(301, 279) << 6.75;
    // A caption that is tall for its box, with a letter that reaches below the baseline, tests how
    // the frame's top line is placed against the text.
    QTest::newRow("small, large caption") << QStringLiteral("Ag") << QSize(40, 60) << 14.0;
    QTest::newRow("no caption") << QString() << QSize(120, 50) << 8.25;
}

// Draws Qt's own group box and FrameBox with the same style, title and size, and accepts no
// difference in any pixel.
void tst_FrmMain::theFrameIsDrawnPixelForPixelAsFusionDrawsIt()
{
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(qreal, points);
    // A widget does not take ownership of the style it is given. This one is declared before both
    // boxes, so it is destroyed after them.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(fusion);
    const auto render = [&](QGroupBox &box) {
        box.setStyle(fusion.get());
        QFont font = programFonts().frameCaption;
        font.setPointSizeF(points);
        box.setFont(font);
        box.resize(size);
        return box.grab().toImage();
    };
    QGroupBox stock(title);
    FrameBox ours(title);
    const QImage expected = render(stock);
    // Has to come after the stock box is drawn, as only then does that box have the font at the
    // size of this row of the table.
    ours.setCaptionFont(stock.font());
    ours.setFont(QFont()); // only the caption's font may count
    const QImage actual = render(ours);
    // Compared first so that a difference in size is reported with both values instead of as a
    // mere mismatch of images.
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

void tst_FrmMain::noAltLetterChangesAControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("the protocol list") << "cboProtocol";
    QTest::newRow("the Listen button") << "optMode_1";
    QTest::newRow("the Connect button") << "optMode_0";
}

// The protocol list's keyboard search would take the letter of Alt+T ("TCP Protocol") or Alt+U;
// with Start enabled, Alt+S then connects with whatever the letter chose.
void tst_FrmMain::noAltLetterChangesAControl()
{
    QFETCH(QString, control);

    // A whole Program is used because frmMain alone leaves the protocol list empty, and a letter
    // could then choose nothing.
    Program program(programFonts());
    frmMain &window = program.window();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The second protocol and the Listen button are set, neither of them the first in its group,
    // so a change made by a key is visible in the checks at the end.
    window.cboProtocol->setCurrentIndex(1);
    window.optMode[1]->setChecked(true);
    auto *target = window.findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    QSignalSpy started(window.cmdStart, &QPushButton::clicked);
    // T and U could search the protocol list, C and L begin the captions of the two option
    // buttons, and Space is the key that presses a button.
    for (const Qt::Key key : {Qt::Key_T, Qt::Key_U, Qt::Key_C, Qt::Key_L, Qt::Key_Space})
        QTest::keyClick(target, key, Qt::AltModifier);
    QCOMPARE(window.cboProtocol->currentIndex(), 1);
    QVERIFY(window.optMode[1]->isChecked());
    QCOMPARE(started.count(), 0);
}

namespace {

// The controls that take the focus, by object name, and the log's keys by name.
const char *const FocusTargets[] = {"txtSendReceive", "txtMsgLog", "txtLocalPort", "txtRemoteHost",
                                    "cboProtocol",    "optMode_0", "cmdStart"};

} // namespace

void tst_FrmMain::theLogsKeysWorkWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("view");
    // Seven controls and two keys make 14 rows, each with a name such as "times in cboProtocol".
    for (const char *control : FocusTargets) {
        for (const char *view : {"follow", "times"})
            QTest::addRow("%s in %s", view, control)
                << QString::fromLatin1(control) << QString::fromLatin1(view);
    }
}

// Follow's and Times' keys turn them on and off again with the focus anywhere in the window: in
// the send box and the settings' fields they type nothing and leave the focus where it is.
void tst_FrmMain::theLogsKeysWorkWhereverTheFocusIs()
{
    QFETCH(QString, control);
    QFETCH(QString, view);

    Program program(programFonts());
    frmMain &window = program.window();
    window.resize(frmMain::DefaultSize);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A hundred lines do not fit in a log of the default size, which gives the scroll bar the
    // range that the Follow check needs.
    for (int i = 0; i < 100; ++i)
        window.AppendStatus(QStringLiteral("status %1").arg(i));
    window.txtSendReceive->setEnabled(true);
    window.txtSendReceive->setText(QStringLiteral("typed"));
    MessageLogView *log = window.txtMsgLog;
    // The range may be updated only after the lines are in, and until then there is nothing to
    // scroll back from.
    QTRY_VERIFY(log->verticalScrollBar()->maximum() > 0);
    log->verticalScrollBar()->setValue(0);

    auto *target = window.findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    const QKeyCombination key = view == QLatin1String("follow") ? LogMenuKeys::Follow
                                                                : LogMenuKeys::Times;
    // Asks the view itself, so the test sees whether the key took effect and not just whether a
    // menu item was ticked.
    const auto isOn = [&] {
        return view == QLatin1String("follow") ? log->followsNewEntries() : log->showsTimes();
    };
    QVERIFY(!isOn());
    // The program may have filled these fields already, so they are compared with what they hold
    // now and not with fixed text.
    const QString port = window.txtLocalPort->text();
    const QString host = window.txtRemoteHost->text();

    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    QVERIFY(isOn());
    if (view == QLatin1String("follow")) {
        // At once, from the top.
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        // At the end of the log nothing new can be left below the view, so the count of such lines
        // must have gone back to zero as well.
        QCOMPARE(log->newLinesBelow(), 0);
    }
    // The same key again has to undo the first press. For Follow the view is now at the end of the
    // log, so being there must not be enough to keep it on.
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    QVERIFY(!isOn());

    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(window.txtSendReceive->text(), QStringLiteral("typed"));
    QCOMPARE(window.txtLocalPort->text(), port);
    QCOMPARE(window.txtRemoteHost->text(), host);
}

// The log's menu lists Follow and Times with their keys, checked as the keys left them.
void tst_FrmMain::theLogsMenuListsItsKeys()
{
    Program program(programFonts());
    frmMain &window = program.window();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.txtSendReceive->setEnabled(true);
    window.txtSendReceive->setFocus();
    // Sent to the send box and not to the log, so the tick found in the menu comes from a key
    // pressed elsewhere.
    QTest::keyClick(window.txtSendReceive, LogMenuKeys::Times.key(),
                    LogMenuKeys::Times.keyboardModifiers());

    // Built after the key was pressed, so the ticks have to be taken from the state of the view at
    // this moment. The caller owns the menu, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(window.txtMsgLog->createContextMenu(nullptr));
    const struct
    {
        const char *name;
        QKeyCombination key;
        bool checked;
    } items[] = {{"follow", LogMenuKeys::Follow, false}, {"times", LogMenuKeys::Times, true}};
    for (const auto &item : items) {
        QAction *action = menuAction(menu.get(), QString::fromLatin1(item.name));
        QVERIFY2(action, item.name);
        QCOMPARE(action->shortcut(), QKeySequence(item.key));
        // With this context the key works wherever the focus is inside the window, while a
        // narrower one would tie it to the log.
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
        // Some platforms leave shortcuts out of context menus unless the action asks for them to
        // be shown.
        QVERIFY(action->isShortcutVisibleInContextMenu());
        QVERIFY(action->isCheckable());
        QCOMPARE(action->isChecked(), item.checked);
    }
    // The loop compares the menu only with the constants, so it would follow any change to them.
    // These two lines fix the keys themselves.
    QCOMPARE(QKeySequence(LogMenuKeys::Follow).toString(), QStringLiteral("Ctrl+Shift+F"));
    QCOMPARE(QKeySequence(LogMenuKeys::Times).toString(), QStringLiteral("Ctrl+T"));
}

void tst_FrmMain::noControlTakesTheLogsKeysForItself_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QKeyCombination>("key");
    const struct
    {
        const char *name;
        QKeyCombination key;
    } keys[] = {{"Follow", LogMenuKeys::Follow},
                {"Times", LogMenuKeys::Times},
                {"Hex", LogMenuKeys::Hex},
                {"Save Log", LogMenuKeys::SaveLog},
                {"Clear Log", LogMenuKeys::ClearLog}};
    // Seven controls and five keys make 35 rows.
    for (const char *control : FocusTargets) {
        for (const auto &key : keys)
            QTest::addRow("%s in %s", key.name, control) << QString::fromLatin1(control) << key.key;
    }
}

// None of the log's keys, those others act on among them, is one a control claims before the
// window's shortcuts (as a line edit claims Ctrl+Z), so each works with the focus anywhere.
void tst_FrmMain::noControlTakesTheLogsKeysForItself()
{
    QFETCH(QString, control);
    QFETCH(QKeyCombination, key);

    Program program(programFonts());
    frmMain &window = program.window();
    window.txtSendReceive->setEnabled(true);
    window.txtSendReceive->setText(QStringLiteral("typed"));
    auto *target = window.findChild<QWidget *>(control);
    QVERIFY(target);
    // Qt sends this event to the control with the focus before it looks for a shortcut. A control
    // that accepts it gets the key as ordinary input, and the shortcut does not run.
    QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
    // A new event counts as accepted, so without this the check below would fail even for a
    // control that does nothing with it.
    override.ignore();
    QApplication::sendEvent(target, &override);
    QVERIFY(!override.isAccepted());

    // A key the line edit does claim, for comparison.
    if (qobject_cast<QLineEdit *>(target)) {
        // Shows that the check can fail: a claim made by a control really does arrive here as an
        // accepted event.
        QKeyEvent undo(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
        undo.ignore();
        QApplication::sendEvent(target, &undo);
        QVERIFY(undo.isAccepted());
    }
}

namespace {

// WCAG's contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b)
{
    // Each channel is first turned from its stored value into linear light, then the three are
    // added with weights that sum to 1. Black gives 0 and white gives 1.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
               + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top whichever argument it is, so the order does not matter. Black
    // and white give 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Measures legibility twice: from the colours in the palette, and from the pixels drawn, since a
// style could paint something else than the palette says.
void tst_FrmMain::theReadOnlyFieldsTextIsLegible()
{
    frmMain window(programFonts());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QLineEdit *field : {window.txtLocalHost, window.txtLocalIP, window.txtRemoteHostIP,
                             window.txtSocketHandle, window.txtState}) {
        QVERIFY(!field->isEnabled());
        field->setText(QStringLiteral("HHHH 8888"));
        const QPalette &palette = field->palette();
        // The fields are disabled, so the palette's Disabled group is the one that applies to
        // them. The same roles in the Active group would say nothing about what is seen.
        const QColor text = palette.color(QPalette::Disabled, QPalette::Text);
        const QColor base = palette.color(QPalette::Disabled, QPalette::Base);
        const double ratio = contrast(text, base);
        // 4.5 to 1 is the least contrast that WCAG asks for with text of normal size at level AA.
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1: %2:1").arg(field->objectName()).arg(ratio)));
        // As drawn: the field's background is that base, and its text is as dark as that text.
        const QImage image = field->grab().toImage();
        // Taken halfway across and a little above the lower edge, where neither the short text at
        // the left nor the border should be.
        const QColor background = image.pixelColor(image.width() / 2, image.height() - 4);
        QCOMPARE(background.rgb(), base.rgb());
        // The edges of letters are blended with the background, so the darkest pixel is taken as
        // the colour of the strokes. The search starts from 255, white, and can only go down.
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 4; x < image.width() / 2; ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        QVERIFY2(contrast(QColor(darkest, darkest, darkest), background) >= 4.5,
                 qPrintable(field->objectName()));
    }
    // The fields the user edits are untouched.
    QCOMPARE(window.txtLocalPort->palette(), window.txtRemoteHost->palette());
}

void tst_FrmMain::theWindowOpensCentredOrElseWithItsCornerOnTheScreen_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("position");
    // (1280 - 682) / 2 = 299 across, and (1024 - 335) / 2 = 344.5 down, where the half is rounded
    // up to 345.
    QTest::newRow("fits: centred")
        << QSize(682, 335) << QRect(0, 0, 1280, 1024) << QPoint(299, 345);
    // The panel's 32 pixels are added to the centring in the room that is left: 32 + (992 - 335) /
    // 2 = 360.5, rounded up to 361.
    QTest::newRow("fits below a top panel")
        << QSize(682, 335) << QRect(0, 32, 1280, 992) << QPoint(299, 361);
    // Centring would give (1280 - 1364) / 2 = -42, so x is held at 0. The height still fits and is
    // centred: (1024 - 670) / 2 = 177.
    QTest::newRow("too wide at 2x: the left edge stays on the screen")
        << QSize(1364, 670) << QRect(0, 0, 1280, 1024) << QPoint(0, 177);
    // Both directions are held at the corner of the available room, not at 0: down, 24 + (600 -
    // 670) / 2 = -11 would put the title bar out of reach above the panel.
    QTest::newRow("too wide and too tall")
        << QSize(1364, 670) << QRect(0, 24, 1280, 600) << QPoint(0, 24);
    // Here the limit is the left edge of the second screen. Centring would give 1920 - 42 = 1878,
    // which lies on the screen beside it.
    QTest::newRow("a second screen to the right")
        << QSize(1364, 670) << QRect(1920, 0, 1280, 1024) << QPoint(1920, 177);
}

void tst_FrmMain::theWindowOpensCentredOrElseWithItsCornerOnTheScreen()
{
    QFETCH(QSize, window);
    QFETCH(QRect, available);
    QFETCH(QPoint, position);
    // The position is worked out from the two arguments alone, so screens of any size can be tried
    // without having them.
    QCOMPARE(openingPosition(window, available), position);
}

QTEST_MAIN(tst_FrmMain)
#include "tst_frm_main.moc"
