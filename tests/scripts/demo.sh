#!/bin/sh
# The demo (scripts/demo, which scripts/run starts once it has built) ends
# every process it started, however it ends, and frees the test site's port;
# a record of it that cannot be written never stops it; and while it runs, a
# second start given a link hands the link to its launcher and ends.
# The demo's processes are told apart by a tag in their environment, which
# each inherits from the demo.
#   sh tests/scripts/demo.sh <build folder>
set -eu
build="$(cd "$1" && pwd)"
# A display, a bus and a home of the test's own.
[ -n "${DISPLAY:-}" ] || exec scripts/with-session sh "$0" "$@"
fail() {
    echo "demo: $*" >&2
    exit 1
}
work="$(mktemp -d /tmp/mervak-demo-test.XXXXXX)"
tag="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

# The processes whose environment holds the tag, one a line.
tagged() {
    for environ in /proc/[0-9]*/environ; do
        if grep -qaF "MERVAK_DEMO_TEST=$tag" "$environ" 2>/dev/null; then
            pid="${environ#/proc/}"
            echo "${pid%/environ} $(cat "/proc/${pid%/environ}/comm" 2>/dev/null)"
        fi
    done
}
cleanup() {
    for pid in $(tagged | cut -d' ' -f1); do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the demo as a terminal does: a process group of its own, Ctrl-C
# not ignored (this shell's background commands would ignore it). Its
# output goes to $work/out. Arguments: variables of its environment.
start_demo() {
    env MERVAK_DEMO_TEST="$tag" "$@" \
        perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "exec: $!"' setsid scripts/demo "$build" \
        >"$work/out" 2>&1 &
    demo=$!
}
# Waits, up to a generous safety limit, until the command after the first
# two arguments succeeds; fails with $2 when the limit passes, or when the
# demo ends first and $1 is "running".
poll() {
    while_running="$1"
    why="$2"
    shift 2
    deadline=$(($(date +%s) + 120))
    until "$@"; do
        [ "$while_running" != running ] || kill -0 "$demo" 2>/dev/null || fail "the demo ended: $why:
$(cat "$work/out")"
        [ "$(date +%s)" -lt "$deadline" ] || fail "$why:
$(cat "$work/out")"
        sleep 0.1
    done
}
said() {
    grep -qF -- "$1" "$work/out"
}
profile() {
    sed -n 's/^run: test site on .*, profile in //p' "$work/out"
}
logged() {
    grep -qF -- "$1" "$(profile)/.config/MERVAK/gunluk.log" 2>/dev/null
}
wait_for_output() {
    poll running "the demo never said '$1'" said "$1"
}
# Waits until the launcher has opened its window.
wait_for_window() {
    wait_for_output "profile in "
    poll running "the launcher opened no window" logged "pencere açılıyor"
}
# After a stop: the demo ends with status $2, and leaves no process (the
# accessibility bus's included), no port, no profile and no record.
expect_all_ended() {
    deadline=$(($(date +%s) + 60))
    while kill -0 "$demo" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "$1: the demo did not end:
$(cat "$work/out")
still running: $(tagged)"
        sleep 0.1
    done
    status=0
    wait "$demo" 2>/dev/null || status=$?
    [ "$status" -eq "$2" ] || fail "$1: the demo ended with $status, not $2:
$(cat "$work/out")"
    left="$(tagged)"
    [ -z "$left" ] || fail "$1: left running after the demo ended: $left"
    status=0
    curl -s -o /dev/null --max-time 5 http://127.0.0.1:8099/ || status=$?
    [ "$status" -eq 7 ] || fail "$1: port 8099 still answers (curl $status)"
    [ -n "$(profile)" ] && [ ! -e "$(profile)" ] || fail "$1: the profile '$(profile)' is left"
    for record in "${XDG_RUNTIME_DIR:-/nonexistent}/mervak-run.demo" \
        "${TMPDIR:-/tmp}/mervak-run-$(id -u)/mervak-run.demo"; do
        ! grep -qxF "profile=$(profile)" "$record" 2>/dev/null || fail "$1: its record is left: $record"
    done
}
# Program $2 in folder $work/$1, for the demo to find first on its PATH:
# the script on standard input.
fixture() {
    mkdir -p "$work/$1"
    { echo '#!/bin/sh'; cat; } >"$work/$1/$2"
    chmod +x "$work/$1/$2"
}

what="a second start with a link, then Ctrl-C"
start_demo
wait_for_window
status=0
env MERVAK_DEMO_TEST="$tag" scripts/demo "$build" mervak://bilinmeyen >"$work/second" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "$what: the second start failed ($status): $(cat "$work/second")"
grep -qF "handing mervak://bilinmeyen to the running demo" "$work/second" ||
    fail "$what: the second start did not hand its link over: $(cat "$work/second")"
poll running "$what: the running launcher never had the link" logged "tanınmayan bağlantı yok sayıldı"
kill -INT "-$demo"
expect_all_ended "$what" 130
echo "demo: $what: ok"

what="a record that cannot be written, then TERM and another while it stops"
start_demo XDG_RUNTIME_DIR=/proc/self/task TMPDIR=/proc/self/task
wait_for_window
grep -qF "a second start cannot hand its links to this demo" "$work/out" ||
    fail "$what: no word that a second start cannot hand over: $(cat "$work/out")"
kill -TERM "$demo"
sleep 0.05
kill -TERM "$demo" 2>/dev/null || true
expect_all_ended "$what" 143
echo "demo: $what: ok"

what="TERM while the launcher starts"
start_demo
wait_for_output "run: session bus at"
kill -TERM "$demo"
expect_all_ended "$what" 143
echo "demo: $what: ok"

# A closed terminal (the window closed, an SSH connection dropped) hangs up
# every process of its foreground group.
what="a hang-up once the window is up"
start_demo
wait_for_window
kill -HUP "-$demo"
expect_all_ended "$what" 129
echo "demo: $what: ok"

# The session bus as a slow machine starts it: what it prints comes with a
# pause after the first line (its address), and a mark when the pause begins.
what="Ctrl-C while the session bus starts"
fixture slow-bus dbus-daemon <<FIXTURE
'$(command -v dbus-daemon)' "\$@" |
    { IFS= read -r line && printf '%s\n' "\$line"; : >'$work/bus-paused'; sleep 10; exec cat; }
FIXTURE
start_demo PATH="$work/slow-bus:$PATH"
poll running "$what: the bus never paused" test -e "$work/bus-paused"
kill -INT "-$demo"
expect_all_ended "$what" 130
echo "demo: $what: ok"

what="a keyring daemon that does not start"
fixture failing-keyring gnome-keyring-daemon <<'FIXTURE'
echo "gnome-keyring-daemon: no room for the keyring here" >&2
exit 1
FIXTURE
start_demo PATH="$work/failing-keyring:$PATH"
expect_all_ended "$what" 1
said "run: the keyring did not start" && said "no room for the keyring here" ||
    fail "$what: the demo did not say why it stopped: $(cat "$work/out")"
echo "demo: $what: ok"
