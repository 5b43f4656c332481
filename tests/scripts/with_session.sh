#!/bin/sh
# scripts/with-session ends its X server, its bus, its keyring, the command
# it runs (and what that command started) and what the bus started for it
# (the accessibility bus and its registry), and removes its folders, however
# it is stopped: TERM (kill, a stopped loop), Ctrl-C, a closed terminal's
# hang-up; and it ends with the status of that signal.
# Its processes are told apart by a tag in their environment, which each
# inherits from it; its folders are made in a temporary folder of the test's.
#   sh tests/scripts/with_session.sh <build folder>
set -eu
fail() {
    echo "with_session: $*" >&2
    exit 1
}
work="$(mktemp -d /tmp/mervak-with-session-test.XXXXXX)"
tag="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

# The processes whose environment holds the tag, one a line.
tagged() {
    for environ in $(grep -laF "MERVAK_WITH_SESSION_TEST=$tag" /proc/[0-9]*/environ 2>/dev/null); do
        pid="${environ#/proc/}"
        pid="${pid%/environ}"
        echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
    done
}
cleanup() {
    for pid in $(tagged | cut -d' ' -f1); do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The command run in the session: it has the bus start the accessibility
# bus and, on that, the registry, asks the keyring for its collections, and
# says its home in $1 once all of that answered; then, given "returns" in
# $2, it returns 3, else it waits in a child of its own.
cat >"$work/command" <<'COMMAND'
#!/bin/sh
set -eu
ask() {
    dbus-send --print-reply "$@"
}
a11y="$(ask --session --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
    sed -n 's/^ *string "\(.*\)"$/\1/p')"
ask --bus="$a11y" --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry \
    org.freedesktop.DBus.Peer.Ping >/dev/null
ask --session --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Service string:Collections >/dev/null
printf '%s\n' "$HOME" >"$1.new"
mv "$1.new" "$1"
[ "$2" != returns ] || exit 3
sleep 600
COMMAND
chmod +x "$work/command"

# Each row: when the signal comes (once the command is up; while the session
# starts, once its folder is made; never, the command returning), the
# signal, whether it goes to with-session alone (kill, a stopped loop) or to
# its whole process group (a terminal's Ctrl-C and hang-up), and the status
# with-session ends with.
for row in "up TERM alone 143" "up INT group 130" "up HUP group 129" "starting TERM alone 143" \
    "returns - - 3"; do
    set -- $row
    case "$1 $3" in
    "up alone") what="$2 to with-session, its command up" ;;
    "up group") what="$2 to its process group, its command up" ;;
    "starting alone") what="$2 to with-session while it starts" ;;
    *) what="the command returns" ;;
    esac
    rm -rf "$work/tmp" "$work/up"
    mkdir "$work/tmp"
    # Started as a terminal starts it: a process group of its own, Ctrl-C
    # not ignored (this shell's background commands would ignore it).
    env MERVAK_WITH_SESSION_TEST="$tag" TMPDIR="$work/tmp" \
        perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "exec: $!"' \
        setsid scripts/with-session "$work/command" "$work/up" "$1" >"$work/out" 2>&1 &
    session=$!
    case "$1" in
    up) ready() { [ -s "$work/up" ]; } ;;
    starting) ready() { [ -n "$(ls -A "$work/tmp")" ]; } ;;
    returns) ready() { true; } ;;
    esac
    deadline=$(($(date +%s) + 120))
    until ready; do
        kill -0 "$session" 2>/dev/null || fail "$what: with-session ended before it was $1:
$(cat "$work/out")"
        [ "$(date +%s)" -lt "$deadline" ] || fail "$what: it was never $1:
$(cat "$work/out")"
        sleep 0.02
    done
    if [ "$1" = up ]; then
        running="$(tagged)"
        for name in Xvfb dbus-daemon gnome-keyring-d at-spi-bus-laun at-spi2-registr sleep; do
            printf '%s\n' "$running" | grep -q " $name\$" ||
                fail "$what: no $name was found running before the stop: $running"
        done
    fi
    case "$3" in
    alone) kill "-$2" "$session" ;;
    group) kill "-$2" "-$session" ;;
    esac

    deadline=$(($(date +%s) + 120))
    while kill -0 "$session" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "$what: with-session did not end:
$(cat "$work/out")
still running: $(tagged)"
        sleep 0.1
    done
    status=0
    wait "$session" || status=$?
    [ "$status" -eq "$4" ] || fail "$what: with-session ended with $status, not $4:
$(cat "$work/out")"
    left="$(tagged)"
    [ -z "$left" ] || fail "$what: left running after with-session ended: $left"
    if [ "$1" != starting ]; then
        home="$(cat "$work/up" 2>/dev/null)" || fail "$what: the command never said its home:
$(cat "$work/out")"
        [ ! -e "$home" ] || fail "$what: its home $home is left"
    fi
    [ -z "$(ls -A "$work/tmp")" ] || fail "$what: left in its temporary folder: $(ls -A "$work/tmp")"
    echo "with_session: $what: ok"
done
