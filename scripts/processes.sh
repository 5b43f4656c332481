# shellcheck shell=sh
# Sourced by the scripts that start programs and end them however they end
# (scripts/demo, scripts/with-session): finding what they started, ending
# it, and holding a stop off while a process is started.
# The names of its variables begin with "_", so that they take none of the
# script's.

# Whether process $1 runs; one that has ended but is not yet waited for
# does not. Read without starting a process: a stop asks it often.
running() {
    { read -r _stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    # "<pid> (<name>) <state> ..."; the name may hold ") ".
    _state="${_stat##*) }"
    _state="${_state%% *}"
    [ "$_state" != Z ] && [ "$_state" != X ]
}

# Ends the processes given, all at once, and returns once they have ended.
# TERM again every second: a TERM that reaches a child between its fork and
# its exec is lost. KILL after ten seconds.
end_processes() {
    _tries=0
    for _pid; do
        while running "$_pid"; do
            if [ $((_tries % 50)) -eq 0 ]; then
                _signal=TERM
                [ "$_tries" -lt 500 ] || _signal=KILL
                for _other; do
                    ! running "$_other" || kill -s "$_signal" "$_other" 2>/dev/null || true
                done
            fi
            _tries=$((_tries + 1))
            sleep 0.02
        done
    done
    for _pid; do
        wait "$_pid" 2>/dev/null || true
    done
}

# Process $1 and the processes below it, one a line: a program and what it
# started (a launcher's web processes, the programs of a ctest run), which
# may be left running for a while once it has ended, or for good.
tree() {
    [ -n "$1" ] || return 0
    echo "$1"
    for _child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        tree "$_child"
    done
}

# Process $1, the leader of a session, and the other processes of its
# session, one a line: a session bus run in a session of its own (setsid),
# and what it started for its programs (the accessibility bus, its own bus
# and registry), which leave the bus's tree but stay in its session, and end
# once their bus has ended. Listed while the bus is the script's child, not
# yet waited for, so that its id names no other session.
session() {
    [ -n "$1" ] || return 0
    echo "$1"
    # "<pid> (<name>) <state> <parent> <group> <session> ..."; the name may
    # hold ") ".
    cat /proc/[0-9]*/stat 2>/dev/null |
        sed -n 's/^\([0-9]*\) .*) [A-Za-z] [0-9]* [0-9]* \([0-9]*\) .*/\1 \2/p' |
        awk -v leader="$1" '$2 == leader && $1 != leader { print $1 }'
}

# A stop (INT, TERM, or a closed terminal's hang-up, which stops as TERM
# does) ends the script with 128 and the signal's number; its EXIT trap
# ends what it started.
allow_stop() {
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    [ -z "${stop_asked:-}" ] || exit "$stop_asked"
}
# From a process's start until its id is kept, a stop waits, and comes with
# the next allow_stop: it would end the script with that process unknown,
# and running.
defer_stop() {
    trap 'stop_asked=130' INT
    trap 'stop_asked=143' TERM
    trap 'stop_asked=129' HUP
}
