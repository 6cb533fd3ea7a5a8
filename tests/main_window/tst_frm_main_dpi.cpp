// The window at a high-DPI scale factor and with or without Tahoma. ctest runs this once per
// QT_SCALE_FACTOR (1, 1.5, 2) with the program's fonts, and once more each with
// TST_FRM_MAIN_DPI_FONTS=without_tahoma, with the fonts the program picks on a machine without
// Tahoma.

#include "app/program.h"
#include "app/program_fonts.h"
#include "main_window/frame_box.h"
#include "main_window/frm_main.h"
#include "main_window/window_icon.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace pelorin;

namespace {

bool withoutTahoma()
{
    return qEnvironmentVariable("TST_FRM_MAIN_DPI_FONTS") == QLatin1String("without_tahoma");
}

WindowFonts fontsUnderTest() { return withoutTahoma() ? windowFonts(QString()) : programFonts(); }

qreal expectedFactor()
{
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? factor : 1.0;
}

// The device-pixel rectangle that ink covers when `text` is drawn unclipped in `font` at the
// factor, with its pen position at the origin. Empty if nothing was drawn.
QRect inkRect(const QString &text, const QFont &font, qreal factor)
{
    const QFontMetricsF fm(font);
    const QSizeF logical(fm.horizontalAdvance(text) + 4 * fm.height(), 3 * fm.height());
    QImage image((logical * factor).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(factor);
    image.fill(Qt::white);
    const QPointF origin(fm.height(), fm.height() + fm.ascent());
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(origin, text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(line[x]) < 160)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink.translated(-(origin * factor).toPoint());
}

// How much ink `text` in `font` puts down at the factor: the sum of darkness over all pixels.
double inkWeight(const QString &text, const QFont &font, qreal factor)
{
    const QFontMetricsF fm(font);
    QImage image(
        (QSizeF(fm.horizontalAdvance(text) + 2 * fm.height(), 2 * fm.height()) * factor).toSize(),
        QImage::Format_RGB32);
    image.setDevicePixelRatio(factor);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(fm.height(), fm.ascent()), text);
    }
    double weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            weight += 255 - qGray(line[x]);
    }
    return weight;
}

// The device-pixel bounding box of the pixels of exactly `colour` in `image`.
QRect boundsOf(const QImage &image, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == (colour & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace

class tst_FrmMainDpi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theWindowIsDrawnAtTheScaleFactor();
    void everyControlIsDrawnAtItsGeometryTimesTheFactor_data();
    void everyControlIsDrawnAtItsGeometryTimesTheFactor();
    void enlargedTheControlsAreDrawnWhereTheLayoutPutsThem_data();
    void enlargedTheControlsAreDrawnWhereTheLayoutPutsThem();
    void everyCaptionFitsItsControl_data();
    void everyCaptionFitsItsControl();
    void theFontIsTahomaOrElseDejaVuSans();
    void theFrameCaptionIsDrawnBold();
    void theFrameCaptionIsBoldAsTheWindowDrawsIt();
    void theFrameCaptionIsAsBoldScaledUpAsAtOne_data();
    void theFrameCaptionIsAsBoldScaledUpAsAtOne();
    void eachLabelsTextIsLevelWithItsFieldsText();
    void theFrameIsDrawnPixelForPixelAsAStockGroupBox();
    void theWindowIconHasAnImageForTheScaleFactor_data();
    void theWindowIconHasAnImageForTheScaleFactor();
};

// The application as the program sets it up, with the fonts under test.
void tst_FrmMainDpi::initTestCase() { setUpApplication(fontsUnderTest()); }

void tst_FrmMainDpi::theWindowIsDrawnAtTheScaleFactor()
{
    frmMain window(fontsUnderTest());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qreal factor = expectedFactor();
    QCOMPARE(window.devicePixelRatioF(), factor);
    QCOMPARE(window.size(), QSize(twips(10230), twips(5025))); // logical size does not change
    const QPixmap shot = window.grab();
    QVERIFY(std::abs(shot.width() - window.width() * factor) <= 1);
    QVERIFY(std::abs(shot.height() - window.height() * factor) <= 1);
}

void tst_FrmMainDpi::everyControlIsDrawnAtItsGeometryTimesTheFactor_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"Frame1",         "Label9",          "txtLocalHost",    "Label5",      "txtLocalIP",
          "Label1",         "txtLocalPort",    "Label2",          "cboProtocol", "Label3",
          "txtRemoteHost",  "Label7",          "txtRemoteHostIP", "Label4",      "txtRemotePort",
          "Label6",         "txtSocketHandle", "Label8",          "txtState",    "Label10",
          "optMode_0",      "optMode_1",       "cmdStart",        "cmdStop",     "txtMsgLog",
          "txtSendReceive", "cmdSend"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each control, marked with a patch of a colour found nowhere else in the window and brought to
// the front, shows up in the window's picture at its logical geometry times the factor, within a
// pixel of rounding.
void tst_FrmMainDpi::everyControlIsDrawnAtItsGeometryTimesTheFactor()
{
    QFETCH(QString, name);
    frmMain window(fontsUnderTest());
    window.cboProtocol->addItems({QStringLiteral("TCP Protocol"), QStringLiteral("UDP Protocol")});
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    const QColor marker(0xff, 0x00, 0xfe);
    auto *patch = new QWidget(control);
    patch->setGeometry(control->rect());
    patch->setAutoFillBackground(true);
    patch->setBackgroundRole(QPalette::Window);
    QPalette palette = patch->palette();
    palette.setColor(QPalette::Window, marker);
    patch->setPalette(palette);
    control->raise();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const qreal factor = expectedFactor();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect found = boundsOf(shot, marker.rgb());
    const QRectF expected(QPointF(control->mapTo(&window, QPoint(0, 0))) * factor,
                          QSizeF(control->size()) * factor);
    const auto near = [](qreal a, qreal b) {
        return std::abs(a - b) <= 1.0;
    };
    QVERIFY2(
        near(found.left(), expected.left()) && near(found.top(), expected.top())
            && near(found.right() + 1, expected.right())
            && near(found.bottom() + 1, expected.bottom()),
        qPrintable(QStringLiteral("%1 drawn at %2,%3 %4x%5 device pixels, expected %6,%7 %8x%9")
                       .arg(name)
                       .arg(found.x())
                       .arg(found.y())
                       .arg(found.width())
                       .arg(found.height())
                       .arg(expected.x())
                       .arg(expected.y())
                       .arg(expected.width())
                       .arg(expected.height())));
    // Grabbed on its own, the control is its logical size times the factor too.
    const QPixmap alone = control->grab();
    QVERIFY(near(alone.width(), control->width() * factor));
    QVERIFY(near(alone.height(), control->height() * factor));
}

void tst_FrmMainDpi::enlargedTheControlsAreDrawnWhereTheLayoutPutsThem_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // logical pixels on the window

    const struct
    {
        const char *what;
        QSize size;
        QRect log, sendBox, send;
    } sizes[] = {
        {"wider and taller",
         {900, 500},
         {318, 14, 569, 426},
         {318, 445, 521, 39},
         {842, 445, 47, 40}},
        {"only taller", {682, 480}, {318, 14, 351, 406}, {318, 425, 303, 39}, {624, 425, 47, 40}},
    };
    for (const auto &s : sizes) {
        const auto row = [&](const char *name, const QRect &geometry) {
            QTest::addRow("%s: %s", s.what, name)
                << s.size << QString::fromLatin1(name) << geometry;
        };
        row("txtMsgLog", s.log);
        row("txtSendReceive", s.sendBox);
        row("cmdSend", s.send);
        row("Frame1", {10, 9, 301, 279});
        row("txtRemotePort", {10 + 106, 9 + 170, 175, 21});
        row("cmdStart", {160, 296, 73, 23});
        row("cmdStop", {236, 296, 73, 23});
    }
}

// Enlarged at the factor, each control is where the layout puts it in logical pixels, and drawn
// there times the factor: the log takes the room right and below, the send box and Send stay
// under it, the settings and Start and Stop stay. The window keeps the default as its minimum.
void tst_FrmMainDpi::enlargedTheControlsAreDrawnWhereTheLayoutPutsThem()
{
    QFETCH(QSize, size);
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    frmMain window(fontsUnderTest());
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    const QColor marker(0xff, 0x00, 0xfe);
    auto *patch = new QWidget(control);
    patch->setAutoFillBackground(true);
    patch->setBackgroundRole(QPalette::Window);
    QPalette palette = patch->palette();
    palette.setColor(QPalette::Window, marker);
    patch->setPalette(palette);
    control->raise();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(size);
    QTRY_COMPARE(window.size(), size);
    QCOMPARE(QRect(control->mapTo(&window, QPoint(0, 0)), control->size()), geometry);
    QVERIFY(window.windowHandle());
    QCOMPARE(window.windowHandle()->minimumSize(), QSize(682, 335));
    patch->setGeometry(control->rect());

    const qreal factor = expectedFactor();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(std::abs(shot.width() - size.width() * factor) <= 1);
    QVERIFY(std::abs(shot.height() - size.height() * factor) <= 1);
    const QRect found = boundsOf(shot, marker.rgb());
    const QRectF expected(QPointF(geometry.topLeft()) * factor, QSizeF(geometry.size()) * factor);
    const auto near = [](qreal a, qreal b) {
        return std::abs(a - b) <= 1.0;
    };
    QVERIFY2(near(found.left(), expected.left()) && near(found.top(), expected.top())
                 && near(found.right() + 1, expected.right())
                 && near(found.bottom() + 1, expected.bottom()),
             qPrintable(QStringLiteral("%1 drawn at %2,%3 %4x%5 device pixels, expected %6,%7 "
                                       "%8x%9")
                            .arg(name)
                            .arg(found.x())
                            .arg(found.y())
                            .arg(found.width())
                            .arg(found.height())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(expected.width())
                            .arg(expected.height())));
}

void tst_FrmMainDpi::everyCaptionFitsItsControl_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"Frame1", "Label9", "Label5", "Label1", "Label2", "Label3", "Label7", "Label4", "Label6",
          "Label8", "Label10", "optMode_0", "optMode_1", "cmdStart", "cmdStop", "cmdSend",
          "cboProtocol", "txtRemoteHost", "txtRemotePort"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Drawn at the factor, the caption's ink stays inside the room the control gives its text.
void tst_FrmMainDpi::everyCaptionFitsItsControl()
{
    QFETCH(QString, name);
    frmMain window(fontsUnderTest());
    // The entries the connection logic fills in at load; the longer decides.
    window.cboProtocol->addItems({QStringLiteral("TCP Protocol"), QStringLiteral("UDP Protocol")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    QStyle *style = control->style();

    QString text;
    QFont font = control->font();
    QRect room; // logical, relative to the control
    if (auto *label = qobject_cast<QLabel *>(control)) {
        text = label->text();
        // A label may show until its row's field begins.
        room = QRect(0, 0, twips(1590 - 330), label->height());
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        text = button->text().remove(u'&');
        QStyleOptionButton option;
        option.initFrom(button);
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
        text = radio->text();
        QStyleOptionButton option;
        option.initFrom(radio);
        room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        text = combo->itemText(1);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                     combo);
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        text = edit->text(); // the default the user starts from
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        room = style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    } else if (auto *frame = qobject_cast<FrameBox *>(control)) {
        text = frame->title();
        font = frame->captionFont();
        room = QRect(8, 0, frame->width() - 16, QFontMetrics(font).height() + 2);
    }
    QVERIFY(!text.isEmpty());
    QVERIFY(!room.isEmpty());

    const qreal factor = expectedFactor();
    const QRect ink = inkRect(text.trimmed(), font, factor);
    QVERIFY(!ink.isEmpty());
    const QSize available = (QSizeF(room.size()) * factor).toSize();
    QVERIFY2(ink.width() <= available.width(),
             qPrintable(QStringLiteral("\"%1\" in %2 is %3 device pixels wide, room for %4")
                            .arg(text, QFontInfo(font).family())
                            .arg(ink.width())
                            .arg(available.width())));
    QVERIFY2(ink.height() <= available.height(),
             qPrintable(QStringLiteral("\"%1\" in %2 is %3 device pixels high, room for %4")
                            .arg(text, QFontInfo(font).family())
                            .arg(ink.height())
                            .arg(available.height())));
}

void tst_FrmMainDpi::theFontIsTahomaOrElseDejaVuSans()
{
    const bool ignoreTahoma = withoutTahoma();
    const bool wineTahoma = QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    if (!ignoreTahoma && !wineTahoma)
        QSKIP("fonts-wine is not installed: nothing decides between the two");
    const QString expected = ignoreTahoma ? QStringLiteral("DejaVu Sans")
                                          : QStringLiteral("Tahoma");
    const WindowFonts fonts = fontsUnderTest();
    QCOMPARE(QFontInfo(fonts.window).family(), expected);
    QCOMPARE(QFontInfo(fonts.frameCaption).family(), expected);
    frmMain window(fonts);
    QCOMPARE(QFontInfo(window.Label7->font()).family(), expected);
    QCOMPARE(QFontInfo(window.cmdSend->font()).family(), expected);
}

void tst_FrmMainDpi::theFrameIsDrawnPixelForPixelAsAStockGroupBox()
{
    frmMain window(fontsUnderTest());
    QGroupBox stock(window.Frame1->title());
    stock.setFont(window.Frame1->captionFont());
    stock.setPalette(window.Frame1->palette());
    stock.resize(window.Frame1->size());
    QCOMPARE(window.Frame1->style()->name(), stock.style()->name());
    const auto render = [](QWidget &box) { // the box alone: the fields inside it are not the frame
        const qreal factor = expectedFactor();
        QImage image(box.size() * factor, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(factor);
        image.fill(Qt::transparent);
        box.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    QImage ours = render(*window.Frame1);
    QImage expected = render(stock);
    QCOMPARE(ours.size(), expected.size());
    // Scaled up, the caption is drawn in device pixels to stay bold, and so differs from the
    // stock box's; the frame around it does not.
    const qreal factor = expectedFactor();
    if (factor != 1.0) {
        QStyleOptionGroupBox option;
        option.initFrom(&stock);
        option.text = stock.title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = stock.style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                          QStyle::SC_GroupBoxLabel, &stock);
        QVERIFY(!label.isEmpty());
        for (QImage *image : {&ours, &expected}) {
            QPainter painter(image);
            // A little larger: hinted at its own size the caption may reach a pixel further.
            painter.fillRect(label.adjusted(0, -1, label.height(), 1), Qt::magenta);
        }
    }
    QVERIFY(ours == expected);
}

// Bold strokes are heavier: the caption puts down clearly more ink than in the regular face.
void tst_FrmMainDpi::theFrameCaptionIsDrawnBold()
{
    frmMain window(fontsUnderTest());
    const QFont bold = window.Frame1->captionFont();
    QVERIFY(bold.bold());
    QFont regular = bold;
    regular.setBold(false);
    const qreal factor = expectedFactor();
    const QString caption = window.Frame1->title();
    const double ratio = inkWeight(caption, bold, factor) / inkWeight(caption, regular, factor);
    QVERIFY2(ratio > 1.15, qPrintable(QStringLiteral("bold has %1 times the ink").arg(ratio)));
}

namespace {

// The window as it is drawn, in device pixels.
QImage windowImage(frmMain &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    QImage image = window.grab().toImage();
    image.setDevicePixelRatio(1);
    return image;
}

// Darkness summed over the pixels of `area` (device pixels) of `image`.
double inkIn(const QImage &image, const QRect &area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            sum += 255 - qGray(image.pixel(x, y));
    }
    return sum;
}

// The lowest row of `area` (device pixels) that has ink, or -1.
int lowestInk(const QImage &image, const QRect &area)
{
    for (int y = area.bottom(); y >= area.top(); --y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 160)
                return y;
        }
    }
    return -1;
}

QRect devicePixels(const QRect &logical, qreal factor)
{
    return QRectF(QPointF(logical.topLeft()) * factor, QSizeF(logical.size()) * factor)
        .toAlignedRect();
}

} // namespace

// What the caption puts down in the window itself, against the same text in the regular face
// drawn at the factor.
void tst_FrmMainDpi::theFrameCaptionIsBoldAsTheWindowDrawsIt()
{
    frmMain window(fontsUnderTest());
    const QImage image = windowImage(window);
    QVERIFY(!image.isNull());
    const qreal factor = expectedFactor();
    QStyleOptionGroupBox option;
    option.initFrom(window.Frame1);
    option.text = window.Frame1->title();
    option.fontMetrics = QFontMetrics(window.Frame1->captionFont());
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = window.Frame1->style()->subControlRect(
        QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, window.Frame1);
    QVERIFY(!label.isEmpty());
    QFont regular = window.Frame1->captionFont();
    regular.setBold(false);
    const double drawn = inkIn(image, devicePixels(label.translated(window.Frame1->pos()), factor));
    const double ratio = drawn / inkWeight(option.text, regular, factor);
    QVERIFY2(ratio > 1.15, qPrintable(QStringLiteral("the caption has %1 times the ink of the "
                                                     "regular face")
                                          .arg(ratio)));
}

namespace {

// How bold the caption comes out where the box draws it into an image of `factor` device pixels
// to a pixel: the ink in its label's room against the same text in the regular face at that
// factor, both on white.
double captionBoldness(FrameBox &box, qreal factor)
{
    QImage image(box.size() * factor, QImage::Format_RGB32);
    image.setDevicePixelRatio(factor);
    image.fill(Qt::white);
    box.render(&image, QPoint(), QRegion(), {});
    image.setDevicePixelRatio(1);
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.fontMetrics = QFontMetrics(box.captionFont());
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                    QStyle::SC_GroupBoxLabel, &box);
    QFont regular = box.captionFont();
    regular.setBold(false);
    const QRect room = devicePixels(label.adjusted(0, 0, label.height(), 0), factor);
    return inkIn(image, room.intersected(image.rect())) / inkWeight(box.title(), regular, factor);
}

} // namespace

void tst_FrmMainDpi::theFrameCaptionIsAsBoldScaledUpAsAtOne_data()
{
    QTest::addColumn<qreal>("factor");
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

// A face emboldened by Qt, as Tahoma is here, is emboldened by so much of a pixel at the size the
// font is laid out at: scaled up afterwards, the caption would look regular at 1.5 and 2 times.
void tst_FrmMainDpi::theFrameCaptionIsAsBoldScaledUpAsAtOne()
{
    QFETCH(qreal, factor);
    frmMain window(fontsUnderTest());
    const double atOne = captionBoldness(*window.Frame1, 1.0);
    const double scaled = captionBoldness(*window.Frame1, factor);
    QVERIFY2(scaled >= 0.96 * atOne,
             qPrintable(QStringLiteral("%1 times the regular face's ink at %2, %3 at 1")
                            .arg(scaled)
                            .arg(factor)
                            .arg(atOne)));
}

// Text of the same font in the same row ends on the same baseline: the captions and field texts
// used here have no descenders, so their ink ends at the baseline.
void tst_FrmMainDpi::eachLabelsTextIsLevelWithItsFieldsText()
{
    frmMain window(fontsUnderTest());
    for (QLineEdit *field : window.Frame1->findChildren<QLineEdit *>())
        field->setText(QStringLiteral("HELLO 1998"));
    window.cboProtocol->addItem(QStringLiteral("TCP Protocol"));
    window.setFocusPolicy(Qt::StrongFocus); // no caret in a field: it reaches below the text
    window.setFocus();
    const QImage image = windowImage(window);
    QVERIFY(!image.isNull());
    const qreal factor = expectedFactor();
    const QPoint frame = window.Frame1->pos();
    for (QLabel *label : window.Frame1->findChildren<QLabel *>()) {
        QWidget *field = label == window.Label10 ? window.optMode[0] : label->buddy();
        QVERIFY(field);
        // The label until the field begins; the field inside its frame, clear of the combo
        // box's arrow and the option button's indicator.
        QRect labelArea = label->geometry().translated(frame);
        labelArea.setRight(field->x() + frame.x() - 2);
        QRect fieldArea = field->geometry().translated(frame).adjusted(3, 3, -3, -3);
        if (field == window.optMode[0])
            fieldArea.setLeft(fieldArea.left() + 16);
        else if (field == window.cboProtocol)
            fieldArea.setRight(fieldArea.left() + fieldArea.width() / 2);
        // The label's area over the field's height as well, wherever its text went.
        labelArea.setTop(std::min(labelArea.top(), fieldArea.top()));
        labelArea.setBottom(std::max(labelArea.bottom(), fieldArea.bottom()));
        const int labelBase = lowestInk(image, devicePixels(labelArea, factor));
        const int fieldBase = lowestInk(image, devicePixels(fieldArea, factor));
        QVERIFY2(labelBase >= 0 && fieldBase >= 0, qPrintable(label->objectName()));
        QVERIFY2(std::abs(labelBase - fieldBase) <= 1,
                 qPrintable(QStringLiteral("%1: label ends at %2, field at %3")
                                .arg(label->text())
                                .arg(labelBase)
                                .arg(fieldBase)));
    }
}

void tst_FrmMainDpi::theWindowIconHasAnImageForTheScaleFactor_data()
{
    QTest::addColumn<int>("logicalSize");
    QTest::newRow("16 x 16") << 16;
    QTest::newRow("24 x 24") << 24;
}

// A sharp icon: at the factor the window icon gives an image of the device size, and where the
// icon has an image of exactly that size it is that image, not a scaled copy of a smaller one.
void tst_FrmMainDpi::theWindowIconHasAnImageForTheScaleFactor()
{
    QFETCH(int, logicalSize);
    frmMain window(fontsUnderTest());
    const qreal factor = expectedFactor();
    const int deviceSize = qRound(logicalSize * factor);
    const QPixmap pixmap = window.windowIcon().pixmap(QSize(logicalSize, logicalSize), factor);
    QCOMPARE(pixmap.size(), QSize(deviceSize, deviceSize));
    if (window.windowIcon().availableSizes().contains(QSize(deviceSize, deviceSize))) {
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        image.setDevicePixelRatio(1);
        QCOMPARE(image, pelorinIconImage(deviceSize).convertToFormat(QImage::Format_ARGB32));
    } else {
        // Only 36 x 36 at 1.5: scaled down from 48 x 48, which is sharp enough.
        QCOMPARE(deviceSize, 36);
    }
}

QTEST_MAIN(tst_FrmMainDpi)
#include "tst_frm_main_dpi.moc"
