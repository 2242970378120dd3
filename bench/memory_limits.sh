#!/usr/bin/env bash
# Whether the unattended run succeeds under a memory limit, limit by limit: plyvander64 slices a model
# (sample settings, G-code written) under `ulimit -v` (the address space, RLIMIT_AS) or `ulimit -d`
# (private writable memory, RLIMIT_DATA) from a smallest to a largest limit in steps, at several core
# counts (`taskset`). A table row per core count shows each limit's outcome ("ok", or the exit status), and
# the script says whether success is monotonic: once a limit lets the run through, every larger one must
# too. It ends with 1 when some row is not.
#
#   bench/memory_limits.sh [model.stl] [from_mb] [to_mb] [step_mb]
#
# Defaults: the boat (../shared/bench/models/3DBenchy.stl, or PLYVANDER_BOAT_STL), 150 to 1000 MB in steps
# of 25 MB. PLYVANDER_CORES names the core counts (default "1 2 6 8"), PLYVANDER_LIMIT the limit ("v", the
# default, or "d"), PLYVANDER_BIN the program (default build/release/plyvander64, built if needed; it is
# copied first, so that rebuilding meanwhile changes nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
model=${1:-${PLYVANDER_BOAT_STL:-../shared/bench/models/3DBenchy.stl}}
from_mb=${2:-150}
to_mb=${3:-1000}
step_mb=${4:-25}
cores_list=${PLYVANDER_CORES:-1 2 6 8}
limit=${PLYVANDER_LIMIT:-v}
if [ ! -f "$model" ]; then
  echo "memory_limits: no model at $model" >&2
  exit 2
fi
case "$limit" in
  v | d) ;;
  *)
    echo "memory_limits: PLYVANDER_LIMIT is v or d" >&2
    exit 2
    ;;
esac
. bench/program_copy.sh
cp "$model" "$work/model.stl"
cores_here=$(nproc)

echo "$(basename "$model") under ulimit -$limit (MB), by slicing cores:"
printf '%6s' "cores"
for ((mb = from_mb; mb <= to_mb; mb += step_mb)); do printf '%5s' "$mb"; done
echo
monotonic=1
for cores in $cores_list; do
  if [ "$cores" -gt "$cores_here" ]; then
    echo "memory_limits: $cores cores asked, this machine has $cores_here; skipped" >&2
    continue
  fi
  printf '%6s' "$cores"
  passed=0
  for ((mb = from_mb; mb <= to_mb; mb += step_mb)); do
    set +e
    (
      ulimit -"$limit" $((mb * 1024))
      HOME="$work" exec taskset -c "0-$((cores - 1))" "$work/plyvander64" -inidir "$work/settings" -hidegui \
        -o "$work/out.gcode" "$work/model.stl"
    ) >/dev/null 2>&1
    status=$?
    set -e
    if [ "$status" -eq 0 ]; then
      printf '%5s' ok
      passed=1
    else
      printf '%5s' "$status"
      [ "$passed" -eq 1 ] && monotonic=0
    fi
  done
  echo
done
if [ "$monotonic" -eq 1 ]; then
  echo "monotonic: every limit above one that let the run through let it through too"
else
  echo "NOT monotonic: a larger limit failed where a smaller one succeeded"
  exit 1
fi
