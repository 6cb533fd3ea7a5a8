// Start-up benchmark, the reference: about the smallest Qt Widgets window there is (one label),
// reporting exactly as bench_startup does.
#include "startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    startupMark("main");
    QApplication app(argc, argv);
    startupMark("application");
    startupMark("set_up");
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello"), &window));
    window.resize(682, 335);
    startupMark("built");
    StartupProbe probe(&window);
    window.show();
    startupMark("show");
    return QApplication::exec();
}
