#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: the program, the desktop
# entry, the AppStream metainfo and the hicolor icons, with both freedesktop validators.
# Usage: check_install.sh BUILD_DIR STAGING_DIR APP_ID
set -euo pipefail
build=$1 staging=$2 app_id=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The width and height in a PNG's header.
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ')
    read -r w1 w2 w3 w4 h1 h2 h3 h4 <<<"$bytes"
    echo "$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))x$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))"
}

rm -rf "$staging"
cmake --install "$build" --prefix "$staging" >/dev/null

expected=(
    bin/pelorin
    share/applications/pelorin.desktop
    "share/metainfo/$app_id.metainfo.xml"
    share/icons/hicolor/scalable/apps/pelorin.svg
    share/doc/pelorin/copyright
    share/doc/pelorin/README.md
    share/doc/pelorin/changelog.gz
    share/man/man1/pelorin.1.gz
)
for size in 16 24 32 48 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/pelorin.png")
done
for f in "${expected[@]}"; do
    [ -f "$staging/$f" ] || fail "not installed: $f"
done
[ -x "$staging/bin/pelorin" ] || fail "bin/pelorin is not executable"

# Nothing else: no headers, static libraries or test programs.
actual=$(cd "$staging" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$actual") || true)"

for size in 16 24 32 48 256; do
    got=$(png_size "$staging/share/icons/hicolor/${size}x${size}/apps/pelorin.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

desktop=$staging/share/applications/pelorin.desktop
grep -qx 'Categories=Network;' "$desktop" || fail "Categories"
grep -qx 'Exec=pelorin' "$desktop" || fail "Exec"
grep -qx 'Icon=pelorin' "$desktop" || fail "Icon"
grep -q "<id>$app_id</id>" "$staging/share/metainfo/$app_id.metainfo.xml" || fail "metainfo id"
grep -q '<launchable type="desktop-id">pelorin.desktop</launchable>' \
    "$staging/share/metainfo/$app_id.metainfo.xml" || fail "metainfo launchable"

# Clean: no hints from either validator, not even pedantic ones.
hints=$(desktop-file-validate "$desktop") || fail "desktop-file-validate: $hints"
[ -z "$hints" ] || fail "desktop-file-validate: $hints"
metainfo=$staging/share/metainfo/$app_id.metainfo.xml
notes=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo") ||
    fail "appstreamcli validate: $notes"
grep -q 'Validation was successful\.$' <<<"$notes" || fail "appstreamcli validate: $notes"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo project_license"
grep -q '<developer_name>The Pelorin developers</developer_name>' "$metainfo" ||
    fail "metainfo developer_name"
grep -q '^License: MIT$' "$staging/share/doc/pelorin/copyright" || fail "the copyright file"
# The user manual where --help and the manual page say it is, the manual page readable by man(1)
# without a warning, and both compressed files as gzip -9n makes them.
cmp -s "$staging/share/doc/pelorin/README.md" "$(dirname "$0")/../../README.md" ||
    fail "share/doc/pelorin/README.md is not the README"
help=$("$staging/bin/pelorin" --help) || fail "pelorin --help"
grep -q '/share/doc/pelorin/README\.md$' <<<"$help" || fail "--help does not name the README"
man=$staging/share/man/man1/pelorin.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null) ||
    fail "man: $warnings"
[ -z "$warnings" ] || fail "man --warnings: $warnings"
page=$(MANWIDTH=200 man -l "$man" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS TROUBLESHOOTING ERRORS FILES; do
    grep -qx "$section" <<<"$page" || fail "the manual page has no $section section"
done
grep -q '/share/doc/pelorin/README\.md' <<<"$page" || fail "the manual page does not name the README"
for f in "$man" "$staging/share/doc/pelorin/changelog.gz"; do
    # The header's flags (no file name) and time stamp are zero.
    [ "$(od -An -tx1 -j3 -N5 "$f" | tr -d ' ')" = 0000000000 ] || fail "$f has a name or a time"
    [ "$(gzip -dc "$f" | gzip -9n | cmp - "$f" && echo same)" = same ] ||
        fail "$f is not compressed with gzip -9n"
done
gzip -dc "$staging/share/doc/pelorin/changelog.gz" | head -1 |
    grep -qE '^pelorin \([0-9][^)]*\) unstable; urgency=medium$' || fail "the changelog's first line"

# The metainfo, desktop entry and icon together, as a software centre sees them.
appstreamcli validate-tree --no-net "$staging" || fail "appstreamcli validate-tree"
echo "installed layout and desktop files are valid"
