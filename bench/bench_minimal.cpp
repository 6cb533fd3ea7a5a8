// Start-up benchmark, the reference: about the smallest Qt Widgets window there is (one label),
// reporting exactly as bench_startup does.
#include "startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello"), &window));
    window.resize(682, 335);
    StartupProbe probe(&window);
    window.show();
    return QApplication::exec();
}
