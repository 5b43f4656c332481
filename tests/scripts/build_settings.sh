#!/bin/sh
# Configure refuses an application id that is not one (a launcher built with
# it would never hand a second start over to the first) and a default server
# that the launcher's own server check refuses, with a message that names the
# setting and, for the server, the check's reason; it accepts the rest.
#   sh tests/scripts/build_settings.sh <build folder (unused)>
set -eu
fail() {
    echo "build_settings: $*" >&2
    exit 1
}
work="$(mktemp -d /tmp/mervak-build-settings.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# configure APP_ID SERVER: the configure's status, its output (lines joined,
# CMake wraps them) in $work/said.
configure() {
    status=0
    cmake -S . -B "$work/build" -G Ninja -DMERVAK_TESTS=OFF \
        "-DMERVAK_APP_ID=$1" "-DMERVAK_DEFAULT_SERVER=$2" >"$work/out" 2>&1 || status=$?
    tr '\n' ' ' <"$work/out" | tr -s ' ' >"$work/said"
    return "$status"
}
says() {
    grep -qF -- "$1" "$work/said"
}

good_id=example.mervak.launcher
good_server=https://mervak.example
# app id | server | what configure says of the id | of the server ("" = accepted)
while IFS='|' read -r id server id_reason server_reason; do
    [ -n "$id$server" ] || continue
    if configure "$id" "$server"; then
        fail "configure accepted $id and '$server'"
    fi
    if [ -n "$id_reason" ]; then
        says "MERVAK_APP_ID \"$id\" is not a valid application id" || fail "no word on the id $id:
$(cat "$work/out")"
    else
        ! says "MERVAK_APP_ID" || fail "the id $id was refused:
$(cat "$work/out")"
    fi
    if [ -n "$server_reason" ]; then
        says "MERVAK_DEFAULT_SERVER \"$server\" is refused by the launcher's own server check: Sunucu adresi geçersiz: $server_reason." ||
            fail "no word on the server '$server':
$(cat "$work/out")"
    else
        ! says "MERVAK_DEFAULT_SERVER" || fail "the server '$server' was refused:
$(cat "$work/out")"
    fi
done <<EOF
nodots|$good_server|refused|
example..launcher|$good_server|refused|
1example.mervak|$good_server|refused|
example.mervak.|$good_server|refused|
örnek.mervak|$good_server|refused|
example.mer vak|$good_server|refused|
$good_id|http://site.example||yalnızca https adresleri kullanılabilir
$good_id|ftp://site.example||yalnızca https adresleri kullanılabilir
$good_id|site.example||site.example
$good_id|||adres boş
$good_id| //||adres boş
org.example.Mervak_2|https://||https://
com.example.mervak-launcher|http://192.168.1.5||yalnızca https adresleri kullanılabilir
nodots|https://Site.Example//|refused|
nodots|http://localhost:8099|refused|
nodots|http://[::1]:8099|refused|
EOF

configure "$good_id" "$good_server" || fail "configure refused the defaults:
$(cat "$work/out")"
echo "build_settings: ok"
