#pragma once

#include "connection/connection_control.h"
#include "main_window/frm_main.h"
#include "socket/net_socket.h"

namespace pelorin {

// The program as it runs: the window, the real socket component and the connection logic
// between them, wired in one place for app/main.cpp, the tests that drive the real program and
// the benchmarks.
//
// Build it after setUpApplication() with the same fonts, and show() it.
class Program final : public QObject
{
public:
    explicit Program(const WindowFonts &fonts);
    ~Program() override;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    frmMain &window() { return m_window; }
    NetSocket &socket() { return m_socket; }

    // Shows the window in the middle of the primary screen (see openingPosition). The first time,
    // it holds Qt's global thread pool to one thread that, once started, stays: the raster engine
    // hands the fills of anything over about a hundred rows tall (the frame's border, the scroll
    // bars) to that pool, and starting a thread for each costs the first frame far more than the
    // fills they share; and a thread started later needs a descriptor for its event loop's
    // wake-up, which GLib aborts the program without, as while the listener is out of
    // descriptors. The first paint starts the one thread.
    void show();

private:
    bool m_shown = false;
    frmMain m_window;
    NetSocket m_socket;
    ConnectionControl m_control; // runs the window's load handling as it is built
};

// Where a window of `window`'s size opens on a screen whose free area is `available`: in its
// middle, except that a window too wide or too tall for it keeps its top-left corner on the
// screen, so that its left edge (the settings) and its title bar stay in reach.
QPoint openingPosition(const QSize &window, const QRect &available);

// What the program sets for the whole application before it builds its window: its name,
// version and desktop file, the window's font as the application's, and the accessible
// interfaces of the window's own widgets.
void setUpApplication(const WindowFonts &fonts);

} // namespace pelorin
