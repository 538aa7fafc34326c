#!/usr/bin/env bash
# busy-loops.sh start <count> <seconds> <pid-file> | stop <pid-file>
#
# Keeps this machine busy beside a test run: <count> shell loops that spin on the CPU, each ending by
# itself after <seconds> at the latest; their process ids go to <pid-file>, one a line. `stop` ends
# exactly those processes by id and removes the file.
set -euo pipefail
usage() { echo "usage: busy-loops.sh start <count> <seconds> <pid-file> | stop <pid-file>" >&2; exit 2; }
[[ $# -ge 1 ]] || usage
case $1 in
start)
    [[ $# -eq 4 && $2 =~ ^[0-9]+$ && $3 =~ ^[0-9]+$ && $2 -ge 1 && $2 -le 64 && $3 -ge 1 && $3 -le 7200 ]] || usage
    count=$2 seconds=$3 pidfile=$4
    : > "$pidfile"
    for ((i = 0; i < count; i++)); do
        # Bounded by time: each loop checks the clock it was given and ends itself.
        bash -c 'end=$((SECONDS + $1)); while ((SECONDS < end)); do :; done' busy-loop "$seconds" &
        echo $! >> "$pidfile"
    done
    echo "started $count busy loops for at most $seconds s; their ids are in $pidfile"
    ;;
stop)
    [[ $# -eq 2 ]] || usage
    pidfile=$2
    [[ -f $pidfile ]] || { echo "no pid file $pidfile" >&2; exit 1; }
    while read -r pid; do
        [[ $pid =~ ^[0-9]+$ ]] || continue
        # Only a process that is still one of our loops.
        if [[ -r /proc/$pid/cmdline ]] && tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q 'busy-loop'; then
            kill "$pid" 2>/dev/null || true
        fi
    done < "$pidfile"
    rm -f "$pidfile"
    echo "stopped"
    ;;
*) usage ;;
esac
