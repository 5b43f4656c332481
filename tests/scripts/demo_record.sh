#!/bin/sh
# The demo's record (scripts/demo-record) is kept where no other user of the
# machine can read it, plant one or make it write through a name of theirs,
# and a record is trusted only while the processes it names are the user's
# own and run the demo's binaries. Another user is played by nobody (65534),
# which needs root; as another user those rows are left out with the reason
# (exit 77, after the other rows have run).
#   sh tests/scripts/demo_record.sh <build folder (unused)>
set -eu
fail() {
    echo "demo_record: $*" >&2
    exit 1
}
record_script="$PWD/scripts/demo-record"
uid="$(id -u)"
work="$(mktemp -d /tmp/mervak-demo-record.XXXXXX)"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# The other user reaches the test's shared temporary folder and its
# binaries, and nothing else of the test's.
chmod 711 "$work"
mkdir -m 1777 "$work/tmp"
mkdir -m 755 "$work/bin" "$work/other"
# The demo's binaries, and another binary of the launcher's name.
cp "$(command -v sleep)" "$work/bin/mervak-launcher"
cp "$(command -v sleep)" "$work/bin/mervak-test-site"
cp "$(command -v sleep)" "$work/other/mervak-launcher"

# A command as the other user: "$as_other <command>".
as_other="setpriv --reuid=65534 --regid=65534 --clear-groups --"
other_user=""
not_run=""
if [ "$uid" -eq 0 ] && $as_other true 2>/dev/null; then
    other_user=yes
else
    not_run="the rows of another user (nobody): $( [ "$uid" -eq 0 ] && echo "setpriv failed" || echo "not root")"
fi
# A process running binary $1, its id in $started; as the other user with
# "other" as $2.
start() {
    if [ "${2:-}" = other ]; then
        $as_other "$1" 600 &
    else
        "$1" 600 &
    fi
    started=$!
    pids="$pids $started"
}
start "$work/bin/mervak-launcher"
launcher=$started
start "$work/bin/mervak-test-site"
site=$started
start "$work/other/mervak-launcher"
other_binary=$started
ended_pid="$(sh -c 'echo $$')"

# The demo-record command in a fresh environment of the row's.
record() {
    env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" ${runtime:+XDG_RUNTIME_DIR="$runtime"} "$record_script" "$@"
}
trusted() {
    record read "$work/bin/mervak-launcher" "$work/bin/mervak-test-site" >"$work/read" 2>&1
}
profile="$work/profile"
mkdir -m 700 "$profile"
demo() {
    echo "launcher=${1:-$launcher} site=${2:-$site} profile=$profile bus=unix:path=/x keyring=$profile/keyring" |
        tr ' ' '\n'
}
folder="$work/tmp/mervak-run-$uid"
# A file of the user's that a write through a link would overwrite.
victim="$work/victim"

# Each row starts from a fresh shared temporary folder and runtime folder.
fresh() {
    rm -rf "$work/tmp" "$work/run" "$victim" "$work/elsewhere"
    mkdir -m 1777 "$work/tmp"
    echo "the user's own" >"$victim"
    runtime=""
}

# Where the record is written: the runtime folder or the one in the shared
# temporary folder, whichever the row leaves usable; "none" where neither is.
# what | runtime folder | planted before the write | where the record goes
while IFS='|' read -r what run plant where; do
    case "$run$plant" in *other*) [ -n "$other_user" ] || continue ;; esac
    fresh
    case "$run" in
        private) mkdir -m 700 "$work/run" && runtime="$work/run" ;;
        0500) mkdir -m 500 "$work/run" && runtime="$work/run" ;;
        link) mkdir -m 700 "$work/elsewhere" && ln -s "$work/elsewhere" "$work/run" && runtime="$work/run" ;;
        other) mkdir -m 700 "$work/run" && chown 65534:65534 "$work/run" && runtime="$work/run" ;;
    esac
    case "$plant" in
        own-link-record) ln -s "$victim" "$work/run/mervak-run.demo" ;;
        own-folder-record) mkdir "$work/run/mervak-run.demo" ;;
        other-folder) $as_other mkdir -m 777 "$folder" ;;
        other-link)
            $as_other mkdir -m 777 "$work/tmp/theirs"
            $as_other ln -s "$work/tmp/theirs" "$folder"
            ;;
        own-link-folder) mkdir -m 700 "$work/elsewhere" && ln -s "$work/elsewhere" "$folder" ;;
    esac
    status=0
    record write $(demo) 2>"$work/said" || status=$?
    case "$where" in
        runtime) expected="$work/run/mervak-run.demo" ;;
        tmp) expected="$folder/mervak-run.demo" ;;
        *) expected="" ;;
    esac
    if [ -n "$expected" ]; then
        [ "$status" -eq 0 ] || fail "$what: the record was not written: $(cat "$work/said")"
        [ -f "$expected" ] && [ ! -L "$expected" ] && [ "$(cat "$expected")" = "$(demo)" ] ||
            fail "$what: no record at $expected"
        [ "$(stat -c '%u %a' "$expected")" = "$uid 600" ] || fail "$what: the record may be read by others"
        trusted || fail "$what: the record of a running demo is not trusted: $(cat "$work/read")"
        [ "$(cat "$work/read")" = "$(demo)" ] || fail "$what: read back $(cat "$work/read")"
    else
        [ "$status" -ne 0 ] || fail "$what: the record was written where another user may reach it"
        grep -q "a second start cannot hand its links to this demo" "$work/said" ||
            fail "$what: the failure is not explained: $(cat "$work/said")"
        ! trusted || fail "$what: a record was trusted"
    fi
    # Nothing was written through a link or into another user's folder.
    [ "$(cat "$victim")" = "the user's own" ] || fail "$what: the user's file was written through a link"
    for end in "$work/tmp/theirs" "$work/elsewhere"; do
        [ -z "$(ls -A "$end" 2>/dev/null)" ] || fail "$what: written into a folder at the end of a link"
    done
    if [ -d "$folder" ] && [ "$(stat -L -c %u "$folder")" != "$uid" ]; then
        [ -z "$(ls -A "$folder")" ] || fail "$what: written into another user's folder"
    fi
    if [ "$plant" = own-folder-record ]; then
        [ -z "$(ls -A "$work/run/mervak-run.demo")" ] || fail "$what: the record went into a folder at its name"
    fi
    echo "demo_record: $what: ok"
done <<ROWS
the runtime folder|private||runtime
no runtime folder|||tmp
a runtime folder that cannot be written (mode 0500)|0500||tmp
a runtime folder that is a link to a folder of the user's own|link||tmp
another user's runtime folder, as after su|other||tmp
a link at the record's name|private|own-link-record|runtime
a folder at the record's name|private|own-folder-record|tmp
another user's folder at the shared folder's name||other-folder|none
another user's link at the shared folder's name||other-link|none
a link at the shared folder's name to a folder of the user's own||own-link-folder|none
ROWS

# Records that are not trusted: none names a demo running now.
# what | how the record is made
while IFS='|' read -r what how; do
    case "$how" in other*) [ -n "$other_user" ] || continue ;; esac
    fresh
    mkdir -m 700 "$folder"
    case "$how" in
        other-owner) demo >"$folder/mervak-run.demo" && chown 65534:65534 "$folder/mervak-run.demo" ;;
        link) demo >"$folder/kayit" && ln -s "$folder/kayit" "$folder/mervak-run.demo" ;;
        other-folder)
            rmdir "$folder"
            $as_other mkdir -m 777 "$folder"
            demo | $as_other sh -c "cat >'$folder/mervak-run.demo'"
            ;;
        other-launcher)
            start "$work/bin/mervak-launcher" other
            demo "$started" >"$folder/mervak-run.demo"
            ;;
        foreign-binary) demo "$other_binary" >"$folder/mervak-run.demo" ;;
        site-foreign-binary) demo "$launcher" "$other_binary" >"$folder/mervak-run.demo" ;;
        ended) demo "$ended_pid" >"$folder/mervak-run.demo" ;;
        profile-link) demo | sed "s|^profile=.*|profile=$work/tmp|" >"$folder/mervak-run.demo" ;;
    esac
    ! trusted || fail "$what: trusted: $(cat "$work/read")"
    echo "demo_record: $what: ok"
done <<ROWS
a record that is another user's|other-owner
a record that is a link to a record of the user's own|link
another user's folder at the shared folder's name, holding a record|other-folder
a launcher's id naming another user's process of the launcher's binary|other-launcher
a launcher's id naming a process of another binary of the launcher's name|foreign-binary
a site's id naming a process of another binary|site-foreign-binary
a launcher's id naming no process|ended
a profile that is not a folder of the user's own|profile-link
ROWS

# A demo removes its own record only.
fresh
record write $(demo) || fail "the record was not written"
record remove "$work/another-profile"
trusted || fail "another demo's end removed the record"
record remove "$profile"
[ ! -e "$folder/mervak-run.demo" ] || fail "the demo's end left its record"

if [ -n "$not_run" ]; then
    echo "demo_record: not run here: $not_run"
    exit 77
fi
