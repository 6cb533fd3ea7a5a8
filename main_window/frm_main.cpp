#include "main_window/frm_main.h"

#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "main_window/frame_box.h"
#include "main_window/window_icon.h"
#include "send_box/send_box.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <initializer_list>

namespace pelorin {

namespace {

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {twips(left), twips(top), twips(width), twips(height)};
}

// Where the controls that grow or move with the window sit at its default size.
constexpr QRect LogAt = twipsRect(4770, 210, 5265, 3915);
constexpr QRect SendBoxAt = twipsRect(4770, 4200, 4545, 585);
constexpr QRect SendAt = twipsRect(9360, 4200, 705, 600);

} // namespace

frmMain::frmMain(const WindowFonts &fonts, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Pelorin"));
    setWindowIcon(pelorinIcon());
    setFont(fonts.window);
    setMinimumSize(DefaultSize);
    resize(DefaultSize);
    buildControls(fonts.frameCaption);
    setTabOrder();
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->installEventFilter(this);
    for (QWidget *control : std::initializer_list<QWidget *>{cmdStart, cmdStop, cmdSend,
                                                             cboProtocol, optMode[0], optMode[1]})
        control->installEventFilter(this);

    tmrListen = new QTimer(this);
    tmrListen->setObjectName(QStringLiteral("tmrListen"));
    tmrListen->setInterval(1000);
    tmrListen->start();
}

frmMain::~frmMain() = default;

void frmMain::buildControls(const QFont &frameCaption)
{
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    Frame1 = new FrameBox(QStringLiteral("SOCKET CONNECTIVITY SETTINGS"), this);
    named(Frame1, "Frame1");
    Frame1->setGeometry(twipsRect(150, 135, 4515, 4185));
    Frame1->setCaptionFont(frameCaption);
    QPalette framePalette = Frame1->palette();
    framePalette.setColor(QPalette::WindowText, Qt::black);
    Frame1->setPalette(framePalette);
    Frame1->setFocusPolicy(Qt::NoFocus);

    // Inside the frame: a label and its field on each row, in the window's font, which they
    // inherit.
    auto label = [&](QLabel *&out, const char *name, const char *caption, int top) {
        out = new QLabel(QString::fromLatin1(caption), Frame1);
        named(out, name);
        out->setGeometry(twipsRect(330, top, 1785, 285));
        out->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    };
    auto field = [&](auto *w, const char *name, QLabel *buddy, int top, bool enabled) {
        named(w, name);
        w->setGeometry(twipsRect(1590, top, 2625, 315));
        w->setEnabled(enabled);
        buddy->setBuddy(w);
        // Screen readers announce a field with its label's text.
        w->setAccessibleName(buddy->text().trimmed());
        return w;
    };

    label(Label9, "Label9", "Local Host ", 450);
    txtLocalHost = field(new QLineEdit(Frame1), "txtLocalHost", Label9, 390, false);
    label(Label5, "Label5", "Local IP ", 810);
    txtLocalIP = field(new QLineEdit(Frame1), "txtLocalIP", Label5, 750, false);
    label(Label1, "Label1", "Local Port ", 1170);
    txtLocalPort = field(new QLineEdit(Frame1), "txtLocalPort", Label1, 1110, true);
    label(Label2, "Label2", "Protocol ", 1530);
    cboProtocol = field(new QComboBox(Frame1), "cboProtocol", Label2, 1470, true);
    cboProtocol->setEditable(false);
    label(Label3, "Label3", "Remote Host ", 1890);
    txtRemoteHost = field(new QLineEdit(Frame1), "txtRemoteHost", Label3, 1830, true);
    txtRemoteHost->setText(QStringLiteral("127.0.0.1"));
    label(Label7, "Label7", "Remote Host IP ", 2250);
    txtRemoteHostIP = field(new QLineEdit(Frame1), "txtRemoteHostIP", Label7, 2190, false);
    label(Label4, "Label4", "Remote Port ", 2610);
    txtRemotePort = field(new QLineEdit(Frame1), "txtRemotePort", Label4, 2550, true);
    txtRemotePort->setText(QStringLiteral("1998"));
    label(Label6, "Label6", "Socket Handle ", 2970);
    txtSocketHandle = field(new QLineEdit(Frame1), "txtSocketHandle", Label6, 2910, false);
    label(Label8, "Label8", "Socket State ", 3330);
    txtState = field(new QLineEdit(Frame1), "txtState", Label8, 3270, false);
    label(Label10, "Label10", "Mode", 3720);

    const int optLeft[2] = {1920, 3090};
    const char *optCaption[2] = {"Connect", "Listen"};
    for (int i = 0; i < 2; ++i) {
        optMode[size_t(i)] = new QRadioButton(QString::fromLatin1(optCaption[i]), Frame1);
        QRadioButton *opt = optMode[size_t(i)];
        opt->setObjectName(QStringLiteral("optMode_%1").arg(i));
        opt->setGeometry(twipsRect(optLeft[i], 3720, 1005, 225));
        opt->setAccessibleDescription(QStringLiteral("Mode"));
    }
    // Tab enters the pair of option buttons at the one that is set, so that a keyboard or screen
    // reader user meets the current mode; Qt would enter it at the button that last had the
    // focus, at first the Listen button while Connect is set. The arrow keys move within the pair.
    auto tabStopAtTheSetButton = [this] {
        for (QRadioButton *opt : optMode)
            opt->setFocusPolicy(opt->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton *opt : optMode)
        connect(opt, &QAbstractButton::toggled, this, tabStopAtTheSetButton);
    optMode[0]->setChecked(true);

    alignLabelsWithTheirFields();
    showReadOnlyFieldsLegibly();

    // Directly on the window.
    cmdStart = new QPushButton(QStringLiteral("&Start"), this);
    named(cmdStart, "cmdStart");
    cmdStart->setGeometry(twipsRect(2400, 4440, 1095, 345));
    cmdStop = new QPushButton(QStringLiteral("S&top"), this);
    named(cmdStop, "cmdStop");
    cmdStop->setGeometry(twipsRect(3540, 4440, 1095, 345));
    cmdStop->setEnabled(false);

    messageLog = new MessageLog(MessageLog::DefaultBudget, this);
    messageLog->setObjectName(QStringLiteral("messageLog"));
    txtMsgLog = new MessageLogView(messageLog, this);
    named(txtMsgLog, "txtMsgLog");
    txtMsgLog->setGeometry(LogAt);
    txtMsgLog->setAccessibleName(QStringLiteral("Message log"));

    txtSendReceive = new SendBox(this);
    named(txtSendReceive, "txtSendReceive");
    txtSendReceive->setGeometry(SendBoxAt);
    txtSendReceive->setEnabled(false);
    txtSendReceive->setAccessibleName(QStringLiteral("Text to send"));

    cmdSend = new QPushButton(QStringLiteral("Se&nd"), this);
    named(cmdSend, "cmdSend");
    cmdSend->setGeometry(SendAt);
    cmdSend->setEnabled(false);
}

// A label's box sits 60 twips below its field's top and is shorter than the field, so text
// centred in each box would put the label's text a few pixels below the field's. The label keeps
// its box and gets a margin that centres its text on the field's middle, as both are drawn in
// the same font.
void frmMain::alignLabelsWithTheirFields()
{
    for (QLabel *label : Frame1->findChildren<QLabel *>()) {
        const QWidget *field = label == Label10 ? optMode[0] : label->buddy();
        if (field == nullptr)
            continue;
        const QRect box = label->geometry();
        const QRect by = field->geometry();
        // Centre of the label's text: box.top() + (box.height() - m) / 2, for a bottom margin m
        // (a negative m being a top margin of -m); that of the field's: by.top() + by.height() / 2.
        const int margin = box.height() - by.height() - 2 * (by.top() - box.top());
        label->setContentsMargins(0, std::max(0, -margin), 0, std::max(0, margin));
    }
}

// The fields only the program fills stay disabled, so that they take no focus and cannot be
// typed into; their text is still information, so it is drawn dark enough to read (at least
// 4.5:1 on their background) rather than in the style's faint grey.
void frmMain::showReadOnlyFieldsLegibly()
{
    for (QLineEdit *field :
         {txtLocalHost, txtLocalIP, txtRemoteHostIP, txtSocketHandle, txtState}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, ReadOnlyText);
        field->setPalette(palette);
    }
}

void frmMain::setTabOrder()
{
    const QList<QWidget *> order = {
        txtMsgLog,       cmdSend,    txtSendReceive, txtLocalHost,  txtState,    txtRemoteHostIP,
        txtSocketHandle, txtLocalIP, txtRemotePort,  txtRemoteHost, cboProtocol, txtLocalPort,
        optMode[1],      optMode[0], cmdStart,       cmdStop,
    };
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void frmMain::AppendStatus(const QString &s) { messageLog->AppendStatus(s); }
void frmMain::AppendEntry(const QString &s) { messageLog->AppendEntry(s); }
void frmMain::AppendEntry(QStringView head, QStringView text)
{
    messageLog->AppendEntry(head, text);
}

// The settings frame and Start and Stop keep their place and size whatever the window's size. The
// room the window has beyond its default size goes to the log, which grows right and down; the
// send box and Send move down with the log's foot, the box growing as the log widens so that
// their right edges keep their distance, and Send keeps its size at the box's right. Made
// smaller than the default, which only a window manager or a program that ignores the minimum
// size can do, nothing moves.
void frmMain::placeTheControlsThatGrow()
{
    const int wider = std::max(0, width() - DefaultSize.width());
    const int taller = std::max(0, height() - DefaultSize.height());
    txtMsgLog->setGeometry(LogAt.adjusted(0, 0, wider, taller));
    txtSendReceive->setGeometry(SendBoxAt.adjusted(0, taller, wider, taller));
    cmdSend->setGeometry(SendAt.translated(wider, taller));
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTheControlsThatGrow();
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With no window manager the window may never be activated, so the first show counts too.
    if (!m_activated)
        QMetaObject::invokeMethod(this, &frmMain::fireFirstActivation, Qt::QueuedConnection);
}

bool frmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        fireFirstActivation();
    return QWidget::event(event);
}

// Start and Stop take turns: pressing one from the keyboard disables it and enables the other.
// Qt moves the focus off a disabled button to the next control in the tab order that is enabled
// at that moment, which is the message log (Stop is enabled only after Start is disabled, and
// Start comes before Stop). Once the handler that disabled the button is done, the focus goes on
// to the other button if that is enabled and nothing else has moved the focus meanwhile, so that
// a keyboard or screen reader user lands on the button that undoes what they just did.
void frmMain::passFocusToPartner(QPushButton *from)
{
    QPushButton *partner = from == cmdStart ? cmdStop : cmdStart;
    const QPointer<QWidget> landed = QApplication::focusWidget();
    QMetaObject::invokeMethod(
        this,
        [this, partner, landed] {
            if (partner->isEnabled() && !landed.isNull() && QApplication::focusWidget() == landed
                && landed->window() == this)
                partner->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Fields: an Alt+letter that no enabled button took (Alt+S while Start is disabled, say) reaches
// the field with the focus, which would type the letter: into the send box, or into the port the
// next Start uses. Alt+letter is never text here.
//
// Buttons: Enter presses the button with the focus, as Space does. Outside a dialog a Qt push
// button ignores Enter, and keyboard and screen reader users press Enter on a button to press it.
bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == cmdStart || watched == cmdStop)) {
        auto *button = static_cast<QPushButton *>(watched);
        if (!button->isEnabled())
            passFocusToPartner(button);
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        if ((mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier))
            && !key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (mods & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                button->animateClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::fireFirstActivation()
{
    if (m_activated)
        return;
    m_activated = true;
    Q_EMIT firstActivated();
}

} // namespace pelorin
