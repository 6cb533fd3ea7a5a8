#include "app/program_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace pelorin {

namespace {

QFont fontIn(const QString &family, qreal points, bool bold)
{
    QFont font;
    if (!family.isEmpty()) {
        font.setFamilies({family});
    } else {
        font.setFamilies({QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

QString tahomaFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Tahoma")))
            return QStringLiteral("Tahoma");
        // Only the regular face: fonts-wine's tahomabd.ttf is wider than the regular face but no
        // heavier, so the bold frame caption would not look bold. Without it Qt emboldens the
        // regular face, which does.
        const QString path = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        QString loaded;
        if (QFile::exists(path)) {
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList names = QFontDatabase::applicationFontFamilies(id);
            if (!names.isEmpty())
                loaded = names.first();
        }
        return loaded;
    }();
    return family;
}

WindowFonts windowFonts(const QString &family)
{
    return {fontIn(family, 8.25, false), fontIn(family, 6.75, true)};
}

WindowFonts programFonts() { return windowFonts(tahomaFamily()); }

} // namespace pelorin
