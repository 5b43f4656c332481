#!/bin/sh
# `cmake --install` puts the launcher in place as a packager's install does:
# the executable, its icons under hicolor and a valid desktop entry for
# mervak:// links, both named after the application identifier, and nothing
# else of the build (no test program, no helper tool). The desktop ties the
# installed launcher's window to that entry: the window's class is the
# entry's id.
#   sh tests/scripts/install.sh <build folder>
set -eu
fail() {
    echo "install: $*" >&2
    exit 1
}

# The installed launcher started as the entry starts it (by name, from the
# PATH), in a session and profile of its own (run through
# scripts/with-session). The desktop ties its window to the entry by the
# window's class: both parts of WM_CLASS (read with xprop) must be the
# entry's id, its file name without ".desktop", which its StartupWMClass
# names too. The link entry the launcher writes at its start must claim no
# window class: a dock could then tie the window to that hidden entry
# instead. The site is a closed port, so the window shows the offline page.
#   install.sh --window <installed prefix> <installed entry>
window_class() {
    prefix="$1"
    id="$(basename "$2" .desktop)"
    startup_class="$(sed -n 's/^StartupWMClass=//p' "$2")"
    link_entry="$HOME/.local/share/applications/$id.mervak.desktop"
    mkdir -p "$HOME/.config/MERVAK"
    printf '%s' '{"server": "http://127.0.0.1:9", "download_dir": "'"$HOME"'/indirilenler",
        "device_id": "0123456789abcdef0123456789abcdef", "device_name": "test",
        "upload_limit_kb": 0, "keep_seeding": true}' >"$HOME/.config/MERVAK/ayarlar.json"
    PATH="$prefix/bin:$PATH" mervak-launcher >"$HOME/stderr.txt" 2>&1 &
    launcher=$!
    trap 'kill "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null || true' EXIT
    # A generous safety limit against a launcher that hangs, not a timing.
    deadline=$(($(date +%s) + 120))
    window=""
    until [ -n "$window" ] && [ -f "$link_entry" ]; do
        kill -0 "$launcher" 2>/dev/null ||
            fail "the installed launcher ended before its window showed:
$(cat "$HOME/stderr.txt" "$HOME/.config/MERVAK/gunluk.log" 2>/dev/null)"
        [ "$(date +%s)" -lt "$deadline" ] ||
            fail "the installed launcher showed no window ('$window') or wrote no $link_entry"
        sleep 0.1
        window="$(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null | head -n 1)" || true
    done
    class="$(xprop -id "$window" WM_CLASS)"
    [ "$class" = "WM_CLASS(STRING) = \"$id\", \"$id\"" ] ||
        fail "the window's class is not $id, the installed entry's id: $class"
    [ "$startup_class" = "$id" ] || fail "the installed entry's StartupWMClass is '$startup_class', not $id"
    if grep -q '^StartupWMClass=' "$link_entry"; then
        fail "the link entry claims a window class too:
$(cat "$link_entry")"
    fi
}
if [ "${1:-}" = "--window" ]; then
    window_class "$2" "$3"
    exit 0
fi

build="$(cd "$1" && pwd)"
id="$(sed -n 's/^MERVAK_APP_ID:STRING=//p' "$build/CMakeCache.txt")"
root="$(mktemp -d /tmp/mervak-install.XXXXXX)"
trap 'rm -rf "$root"' EXIT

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
scripts/with-session sh "$0" --window "$root/usr" "$entry"
echo "install: ok"
