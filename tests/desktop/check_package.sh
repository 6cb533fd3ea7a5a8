#!/usr/bin/env bash
# Builds the Debian package the way a release is made (a release build, then cpack -G DEB) in a
# scratch build directory, and checks its files and its runtime dependencies.
# Usage: check_package.sh SOURCE_DIR SCRATCH_BUILD_DIR APP_ID
set -euo pipefail
source=$1 build=$2 app_id=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
echo "built $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = pelorin ] || fail "package name"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == "The Pelorin developers <"*">" ]] || fail "Maintainer: $maintainer"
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
    ./usr/share/doc/pelorin/copyright; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
echo "the package holds the program and its desktop files and depends on Qt's runtime"
