#!/usr/bin/env bash
# Builds the Debian package the way a release is made (a release build, then cpack -G DEB) in a
# scratch build directory, and checks its files and its runtime dependencies, and that lintian
# finds neither an error nor a warning in it.
# Usage: check_package.sh SOURCE_DIR SCRATCH_BUILD_DIR APP_ID
set -euo pipefail
source=$1 build=$2 app_id=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
# At most 8 jobs: the machine may be shared.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" --parallel "$jobs" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
echo "built $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = pelorin ] || fail "package name"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "The Pelorin developers <pelorin@users.noreply.github.com>" ] ||
    fail "Maintainer: $maintainer"
dpkg-deb -f "$deb" Description | grep -q ';' && fail "the description is a CMake list"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps from the binary, so a clean machine gets Qt's runtime with the package.
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for name in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libc6 libstdc++6 qt6-qpa-plugins; do
    grep -qxF "$name" <<<"$names" || fail "Depends lacks $name"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/pelorin ./usr/share/applications/pelorin.desktop \
    "./usr/share/metainfo/$app_id.metainfo.xml" \
    ./usr/share/icons/hicolor/scalable/apps/pelorin.svg \
    ./usr/share/icons/hicolor/256x256/apps/pelorin.png \
    ./usr/share/icons/hicolor/16x16/apps/pelorin.png \
    ./usr/share/doc/pelorin/copyright ./usr/share/doc/pelorin/README.md \
    ./usr/share/doc/pelorin/changelog.gz ./usr/share/man/man1/pelorin.1.gz; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
echo "the package holds the program and its desktop files and depends on Qt's runtime"

# The changelog's newest entry is this version, and nothing tells lintian to look away.
version=$(dpkg-deb -f "$deb" Version)
first=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/pelorin/changelog.gz | gzip -dc |
    head -1)
[ "$first" = "pelorin ($version) unstable; urgency=medium" ] || fail "the changelog says: $first"
grep -q 'lintian' <<<"$contents" && fail "the package ships lintian overrides"
# Errors and warnings fail; the info tags it may print are shown, not counted.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian"
echo "lintian finds no error and no warning"
