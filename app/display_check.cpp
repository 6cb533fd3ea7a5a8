#include "app/display_check.h"

#include <QStringList>
#include <QtGlobal>

namespace pelorin {

namespace {

// Where Qt's default platform is X11 or Wayland: Linux and the BSDs.
#if (defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)) || defined(Q_OS_FREEBSD)                       \
    || defined(Q_OS_NETBSD) || defined(Q_OS_OPENBSD)
constexpr bool DefaultNeedsDisplay = true;
#else
constexpr bool DefaultNeedsDisplay = false;
#endif

// Whether a platform as Qt takes it ("xcb", "wayland-egl:option", "wayland;xcb": a list tried in
// turn) is only ever X11 or Wayland.
bool needsDisplayServer(const QString &platform)
{
    if (platform.isEmpty())
        return DefaultNeedsDisplay;
    for (const QString &entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

} // namespace

DisplayEnvironment DisplayEnvironment::ofProcess(const QString &platformArgument,
                                                 const QString &displayArgument)
{
    return {platformArgument, displayArgument, qEnvironmentVariable("QT_QPA_PLATFORM"),
            qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY")};
}

bool displayMissing(const DisplayEnvironment &environment)
{
    const QString &platform = environment.platformArgument.isEmpty() ? environment.platformVariable
                                                                     : environment.platformArgument;
    return needsDisplayServer(platform) && environment.displayArgument.isEmpty()
           && environment.x11Display.isEmpty() && environment.waylandDisplay.isEmpty();
}

} // namespace pelorin
