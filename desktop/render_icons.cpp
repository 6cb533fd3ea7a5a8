// Writes the program's icon as PNG files for the desktop's icon theme, at build time, so the
// installed icons are the very images of the window icon.
// Usage: pelorin_render_icons OUTPUT_DIR SIZE...   (writes OUTPUT_DIR/SIZExSIZE/pelorin.png)

#include "main_window/window_icon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

using namespace pelorin;

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: pelorin_render_icons OUTPUT_DIR SIZE...\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString dir = QStringLiteral("%1x%1").arg(size);
        const QString file = out.filePath(dir + QStringLiteral("/pelorin.png"));
        if (size <= 0 || !out.mkpath(dir) || !pelorinIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "pelorin_render_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
