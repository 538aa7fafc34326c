#!/usr/bin/env bash
# pause-grid.sh [build-dir] [part]
#
# Every row of the load test's pause table in the network lab: the server stands still for 0.6, 0.9 and
# 1.2 s at 2 s and at 9 s, in each direction, behind 20, 500 and 1000 ms queues on 50/50 and 100/10
# (72 runs, about 40 minutes). `part` picks the rows whose name holds it ("50/50", "500ms", "upload",
# "at 9 s"); without it every row runs. One lab at a time; needs root. Each row prints its rate against
# the line's own, the pause said against the server's, and the longest still stretch of the line.
set -euo pipefail
build=${1:-build}
part=${2:-all}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program="$build/tests/loadtest/pv_lab_loadtest"
[[ -x $program ]] || { echo "build $program first (cmake --build $build --target pv_lab_loadtest)" >&2; exit 2; }
PV_PAUSE_GRID="$part" PV_SOURCE_DIR="$here" LC_ALL=C.UTF-8 \
    timeout 3600 "$here/tests/lab/run-in-lab.sh" "$program" --gtest_filter='*APauseLateInThePhase*'
