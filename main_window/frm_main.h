#pragma once

#include "send_box/send_box.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace pelorin {

class FrameBox;
class MessageLog;
class MessageLogView;

// Twips to logical pixels: 15 twips a pixel.
constexpr int twips(int t) { return t / 15; }

// The fonts the window is drawn in. The program chooses them (app/program_fonts.h).
struct WindowFonts
{
    QFont window;       // the window's default font, which every control inherits
    QFont frameCaption; // the caption of Frame1
};

// The one window. It only builds and lays out its controls; what they do is wired up by the
// connection logic, which reads and writes them directly.
class frmMain final : public QWidget
{
    Q_OBJECT

public:
    explicit frmMain(const WindowFonts &fonts, QWidget *parent = nullptr);
    ~frmMain() override;

    // The size the window opens at, and the smallest it can be made: there every control is at
    // its place in the geometry tables. Larger, the log takes the room to the right and below.
    static constexpr QSize DefaultSize{twips(10230), twips(5025)};

    FrameBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;

    QLineEdit *txtLocalHost = nullptr;
    QLineEdit *txtLocalIP = nullptr;
    QLineEdit *txtLocalPort = nullptr;
    QComboBox *cboProtocol = nullptr;
    QLineEdit *txtRemoteHost = nullptr;
    QLineEdit *txtRemoteHostIP = nullptr;
    QLineEdit *txtRemotePort = nullptr;
    QLineEdit *txtSocketHandle = nullptr;
    QLineEdit *txtState = nullptr;
    std::array<QRadioButton *, 2> optMode{};

    QPushButton *cmdStart = nullptr;
    QPushButton *cmdStop = nullptr;
    MessageLog *messageLog = nullptr; // the text of txtMsgLog
    MessageLogView *txtMsgLog = nullptr;
    SendBox *txtSendReceive = nullptr;
    QPushButton *cmdSend = nullptr;

    QTimer *tmrListen = nullptr;

    // The text colour of the disabled fields the program fills (Local Host, Local IP, Remote Host
    // IP, Socket Handle, Socket State).
    static constexpr QRgb ReadOnlyText = 0xff545454;

    // Both write to the message log.
    void AppendStatus(const QString &s);
    void AppendEntry(const QString &s);
    // AppendEntry(head + text) without building that string first: received data can be
    // megabytes, and copying it into a fresh string would cost more than the append itself.
    void AppendEntry(QStringView head, QStringView text);

Q_SIGNALS:
    // Once, right after the window is first shown (or first activated, whichever comes first).
    void firstActivated();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls(const QFont &frameCaption);
    void setTabOrder();
    void placeTheControlsThatGrow();
    void alignLabelsWithTheirFields();
    void showReadOnlyFieldsLegibly();
    void fireFirstActivation();
    void passFocusToPartner(QPushButton *from);

    bool m_activated = false;
};

} // namespace pelorin
