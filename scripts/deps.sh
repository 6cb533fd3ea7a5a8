# Sourced by the run and test scripts: installs the Debian packages they need, when missing.
# Usage: need_packages PACKAGE...

need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "pelorin: need root or sudo to install: ${missing[*]}" >&2
            return 1
        }
        sudo=(sudo)
    fi
    echo "pelorin: installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(g++ cmake make qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wine
                fonts-dejavu-core qt6-qpa-plugins)
TEST_PACKAGES=(xvfb xauth xdotool xclip x11-xserver-utils python3 socat netcat-openbsd iproute2)
TEST_PACKAGES+=(fonts-noto-core) # the fallback fonts the log view's row ink tests are run with
# The accessibility test (tests/e2e a11y): a private session bus, the AT-SPI bus and registry, and
# Debian's Python bindings, installed for /usr/bin/python3.
TEST_PACKAGES+=(dbus-daemon at-spi2-core python3-pyatspi)
# The desktop files, the icons and the .deb (tests/desktop.cmake), and scripts/lint.
BUILD_PACKAGES+=(qt6-svg-dev)
TEST_PACKAGES+=(desktop-file-utils appstream dpkg-dev clang-format-14 clang-tidy-14)
# tst_package runs lintian on the .deb; tst_install reads the manual page with man-db's man,
# which lintian depends on.
TEST_PACKAGES+=(lintian)

FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# bench/run: the reference peer, and the profilers used on a goal that is missed.
BENCH_PACKAGES=(socat python3 linux-perf valgrind heaptrack)
# bench/run ingest-a11y: a private X server and session bus, the AT-SPI bus and registry, and
# Debian's Python bindings for the listener that follows the log.
BENCH_PACKAGES+=(xvfb dbus-daemon at-spi2-core python3-pyatspi)
