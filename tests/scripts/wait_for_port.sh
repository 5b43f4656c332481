#!/bin/sh
# Before the tests, scripts/test waits for the test site's port instead of
# letting each test wait for it in silence (scripts/wait-for-port): at once
# when the port is free; else it says who holds it (the program listening,
# or the holder of the port's lock) and returns once the holder has ended;
# Ctrl-C stops it. A port of the system's choosing stands for 8099.
#   sh tests/scripts/wait_for_port.sh <build folder>
set -eu
build="$1"
fail() {
    echo "wait_for_port: $*" >&2
    exit 1
}
work="$(mktemp -d /tmp/mervak-wait-for-port.XXXXXX)"
holder=""
waiter=""
cleanup() {
    end_holder
    [ -z "$waiter" ] || kill "$waiter" 2>/dev/null || true
    rm -rf "$work" "${lock:-}"
}
trap cleanup EXIT

# A test site on a free port: its port in $port, its process in $holder.
start_site() {
    "$build/tests/support/site/mervak-test-site" --port 0 >"$work/site" 2>&1 &
    holder=$!
    deadline=$(($(date +%s) + 60))
    until port="$(sed -n 's|^mervak-test-site: http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/site")" &&
        [ -n "$port" ]; do
        [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$holder" || fail "the test site did not start: $(cat "$work/site")"
        sleep 0.1
    done
    lock="/tmp/mervak-test-site-$port.lock"
}
end_holder() {
    [ -n "$holder" ] || return 0
    for child in $(cat /proc/"$holder"/task/*/children 2>/dev/null); do kill "$child" 2>/dev/null || true; done
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=""
}

# Starts the wait in the background as a terminal runs it (Ctrl-C not
# ignored), its messages in $work/said.
start_waiting() {
    perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "exec: $!"' scripts/wait-for-port "$port" \
        >"$work/said" 2>&1 &
    waiter=$!
}
# Waits until the wait has said $1, up to a generous safety limit.
said() {
    deadline=$(($(date +%s) + 30))
    until grep -qF -- "$1" "$work/said"; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "never said '$1': $(cat "$work/said")"
        sleep 0.1
    done
}
# The wait's status once it has ended, up to a generous safety limit.
ended() {
    deadline=$(($(date +%s) + 30))
    while kill -0 "$waiter" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "still waiting: $(cat "$work/said")"
        sleep 0.1
    done
    status=0
    wait "$waiter" || status=$?
    waiter=""
    return "$status"
}

# what | the holder: a site listening on the port, a program holding the
# lock | how the wait ends: the holder ends, or Ctrl-C
while IFS='|' read -r what hold end; do
    start_site
    name=mervak-test-sit
    if [ "$hold" = lock ]; then
        # The port of a site that has ended, its lock held.
        end_holder
        # -o: the lock is flock's own, not its command's too.
        flock -o "$lock" sleep 600 &
        holder=$!
        until grep -q " $holder " /proc/locks; do sleep 0.1; done
        name=flock
    fi
    start_waiting
    said "port $port is held by $name (process $holder)"
    if [ "$end" = ctrl-c ]; then
        kill -INT "$waiter"
        status=0
        ended || status=$?
        [ "$status" -eq 130 ] || fail "$what: Ctrl-C ended the wait with $status"
    else
        end_holder
        said "port $port is free"
        ended || fail "$what: the wait failed: $(cat "$work/said")"
    fi
    end_holder
    rm -f "$lock"
    echo "wait_for_port: $what: ok"
done <<ROWS
a site listening, Ctrl-C|site|ctrl-c
a site listening, until it ends|site|holder-ends
the port's lock held, until its holder ends|lock|holder-ends
ROWS

# A free port: at once, without a word.
start_site
end_holder
start_waiting
ended || fail "the wait on a free port failed: $(cat "$work/said")"
[ ! -s "$work/said" ] || fail "a free port was said to be held: $(cat "$work/said")"
echo "wait_for_port: a free port: ok"

# A lock that another file system's file with the lock file's inode number
# holds is no lock of the port: it returns at once. Two fresh tmpfs in a
# mount namespace of the row's own give small inode numbers, counted from
# one: one covers /tmp, where the lock file lives; files are made in the
# other until one has its number.
cat >"$work/same-inode" <<'ROW'
set -eu
port="$1"
other="$2/other"
mkdir "$other"
mount -t tmpfs mervak-other "$other"
# The checkout may lie under /tmp, which the next mount covers.
cp scripts/wait-for-port "$other/"
cd "$other"
mount -t tmpfs mervak-tmp /tmp
# A few files first, so that the other's count can reach the lock file's.
for n in 1 2 3 4 5 6 7 8; do : >"/tmp/before-$n"; done
: >"/tmp/mervak-test-site-$port.lock"
inode="$(stat -c %i "/tmp/mervak-test-site-$port.lock")"
n=0
until : >"file$n" && [ "$(stat -c %i "file$n")" = "$inode" ]; do
    n=$((n + 1))
    [ "$n" -lt 1000 ] || { echo "no file of inode $inode"; exit 3; }
done
# Held by this shell, so that nothing outlives the row.
exec 9<"file$n"
flock 9
status=0
timeout 30 sh ./wait-for-port "$port" 9<&- 2>&1 || status=$?
exit "$status"
ROW
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=-r
what="a lock of another file system's file with the lock file's inode number"
if unshare -m $as_root true 2>/dev/null; then
    status=0
    said="$(unshare -m $as_root sh "$work/same-inode" "$port" "$work" 2>&1)" || status=$?
    [ "$status" -eq 0 ] || fail "$what: the wait failed ($status): $said"
    [ -z "$said" ] || fail "$what: the port was said to be held: $said"
    echo "wait_for_port: $what: ok"
else
    echo "wait_for_port: left out: $what: $(unshare -m $as_root true 2>&1)" >&2
    exit 77
fi
