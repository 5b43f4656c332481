#!/bin/sh
# `cmake --install` puts the launcher in place as a packager's install does:
# the executable, its icons under hicolor and a valid desktop entry for
# mervak:// links, both named after the application identifier, and nothing
# else of the build (no test program, no helper tool).
#   sh tests/scripts/install.sh <build folder>
set -eu
build="$(cd "$1" && pwd)"
id="$(sed -n 's/^MERVAK_APP_ID:STRING=//p' "$build/CMakeCache.txt")"
root="$(mktemp -d /tmp/mervak-install.XXXXXX)"
trap 'rm -rf "$root"' EXIT
fail() {
    echo "install: $*" >&2
    exit 1
}

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

expected="usr/bin/mervak-launcher
usr/share/applications/$id.desktop
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/256x256/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png"
found="$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
[ "$found" = "$expected" ] || fail "installed:
$found
expected:
$expected"

[ -x "$root/usr/bin/mervak-launcher" ] || fail "the launcher is not executable"
for size in 32 128 256; do
    cmp -s "icons/${size}x$size.png" "$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png" ||
        fail "the ${size}x$size icon is not icons/${size}x$size.png"
done

entry="$root/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
for line in "Name=MERVAK" "Exec=mervak-launcher %u" "Icon=$id" "MimeType=x-scheme-handler/mervak;"; do
    grep -qxF "$line" "$entry" || fail "$entry has no line $line:
$(cat "$entry")"
done
echo "install: ok"
