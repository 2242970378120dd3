#!/usr/bin/env bash
# What each speed trick gains (platform/speed_tricks.h), judged against its own noise: the whole unattended
# run of plyvander64 (sample settings, G-code written) on the boat, on a tall part (the boat stretched three
# times in height) and on a dense sphere of two million triangles, at 1 and at 8 slicing cores, with each
# trick off in turn (PLYVANDER_TRICKS_OFF).
#
# Every run with a trick off is paired with a run with every trick on, one right after the other (which goes
# first alternates from round to round), so that both see about the same load of the machine; a round runs
# one pair per trick, in an order turned by one from round to round. Each run's wall time, processor time
# (user and system), peak memory (resident set) and page faults are taken from the system's account of the
# finished process (wait4), with no profiler. For each trick the script prints the median of its runs with
# the trick off and their spread (smallest and largest wall time), and, pair by pair, how much slower,
# busier, larger and more faulting the run is with the trick off than with every trick on beside it: the
# median of those paired ratios and their interquartile range (the middle half of the rounds). The row
# "(none)" pairs two runs with every trick on: its ratios are the noise of the measure itself. A trick
# clearly gains 5 % in time (or peak) where even its lower quartile does ("yes" in the last columns): three
# rounds out of four gained that much. Several tricks can be switched off together as one setting:
# "rows_on_demand,release_unused".
#
#   bench/speed_tricks.sh [rounds] [trick ...]
#
# rounds: pairs per trick and case (default 9); tricks: those to switch off one at a time (default all of
# them). PLYVANDER_BIN names the program (default build/release/plyvander64, built if needed); it is copied
# first, so that rebuilding meanwhile changes nothing. PLYVANDER_BOAT_STL names the boat, PLYVANDER_SPHERE_STL
# the sphere (default: made by ../shared/bench/make-sphere.py, which needs Python's numpy), PLYVANDER_CORES
# the core counts (default "1 8"), PLYVANDER_MODELS the models ("boat tall sphere", or paths of STL files of
# other models). PLYVANDER_RUNS names a file that keeps every run's figures (a line per run: model, cores,
# setting, round, whether the tricks were on or off, wall seconds, processor seconds, peak KB, page faults,
# involuntary context switches). Run it on an idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
shift || true
tricks=("$@")
[ ${#tricks[@]} -eq 0 ] && tricks=(rows_on_demand shared_heap_pools trim_before_run large_pages prefetch
  release_read_soup release_unused large_page_heap parallel_weld)
boat=${PLYVANDER_BOAT_STL:-../shared/bench/models/3DBenchy.stl}
cores_list=${PLYVANDER_CORES:-1 8}
models=${PLYVANDER_MODELS:-boat tall sphere}
if [ ! -f "$boat" ]; then
  echo "speed_tricks: no boat at $boat" >&2
  exit 2
fi
. bench/program_copy.sh
runs_file=${PLYVANDER_RUNS:-$work/runs}
: >"$runs_file"

# The tall part: the boat's binary STL with every Z three times as large.
python3 - "$boat" "$work/tall.stl" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
count = struct.unpack_from("<I", data, 80)[0]
for t in range(count):
    at = 84 + 50 * t
    for corner in range(1, 4):  # the three corners (after the normal)
        z = at + 12 * corner + 8
        struct.pack_into("<f", data, z, struct.unpack_from("<f", data, z)[0] * 3.0)
open(sys.argv[2], "wb").write(data)
EOF

# The dense sphere: two million triangles, 50 mm across.
sphere=${PLYVANDER_SPHERE_STL:-}
if [ -z "$sphere" ] && [[ " $models " == *" sphere "* ]]; then
  sphere=$work/sphere.stl
  python3 ../shared/bench/make-sphere.py "$sphere" 2000000 >/dev/null
fi

# Runs a command and prints "wall_seconds processor_seconds peak_kb faults involuntary_switches" of the
# finished process, from the system's account of it; ends with the command's exit status when it failed.
cat >"$work/measure.py" <<'EOF'
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
child.returncode = os.waitstatus_to_exitcode(status)
if child.returncode != 0:
    sys.exit(child.returncode if child.returncode > 0 else 128 - child.returncode)
print("%.4f %.4f %d %d %d" % (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss,
                              usage.ru_minflt + usage.ru_majflt, usage.ru_nivcsw))
EOF

# One run with the tricks `off` switched off (none when empty): prints its figures (measure.py).
run_once() {
  local model=$1 cores=$2 off=$3
  rm -rf "${work:?}/home" "$work/out.gcode"
  mkdir -p "$work/home/.fltk/quarnell software"
  printf '; FLTK preferences file format 1.0\n\n[./selections]\n\nslicing_cores:%s\n' "$cores" \
    >"$work/home/.fltk/quarnell software/Plyvander.prefs"
  if ! HOME="$work/home" PLYVANDER_TRICKS_OFF="$off" python3 "$work/measure.py" "$work/plyvander64" \
    -inidir "$work/settings" -hidegui -o "$work/out.gcode" "$model"; then
    echo "speed_tricks: the run on $model at $cores cores with \"$off\" off failed" >&2
    exit 1
  fi
}

# The report of one case from its runs (lines "setting round on|off wall cpu peak_kb faults switches").
report() {
  awk -v rounds="$rounds" '
    function sorted(v, n,    i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    }
    # The q-quantile of the n sorted values v (between neighbours).
    function quantile(v, n, q,    at, low) {
      at = 1 + q * (n - 1); low = int(at)
      return low >= n ? v[n] : v[low] + (at - low) * (v[low + 1] - v[low])
    }
    # Median, lower and upper quartile, smallest and largest of the n values v, in s[1..5].
    function summary(v, n, s) {
      sorted(v, n)
      s[1] = quantile(v, n, 0.5); s[2] = quantile(v, n, 0.25); s[3] = quantile(v, n, 0.75)
      s[4] = v[1]; s[5] = v[n]
    }
    {
      key = $1 SUBSEP $2
      if (!($1 in seen)) { seen[$1] = 1; order[++settings] = $1 }
      for (f = 4; f <= 8; ++f) value[key, $3, f] = $f
    }
    END {
      split("time cpu peak faults", label, " ")
      printf "%-18s %7s %15s %7s %8s %8s %6s |", "off", "wall s", "[min  max]", "cpu s", "peak MB", "faults", "csw"
      for (m = 1; m <= 4; ++m) printf " %-6s %-13s", label[m] " %", "[q1  q3]"
      printf " | clear 5 %%: time peak\n"
      for (k = 1; k <= settings; ++k) {
        name = order[k]
        for (f = 4; f <= 8; ++f) {
          n = 0
          for (r = 0; r < rounds; ++r) v[++n] = value[name SUBSEP r, "off", f]
          summary(v, n, s)
          off_median[f] = s[1]; off_min[f] = s[4]; off_max[f] = s[5]
        }
        printf "%-18s %7.2f [%6.2f %6.2f] %7.2f %8.1f %8d %6d |", name, off_median[4], off_min[4], off_max[4],
          off_median[5], off_median[6] / 1024, off_median[7], off_median[8]
        # Paired: this round with the trick off against the run with every trick on beside it.
        split("4 5 6 7", field, " ")
        for (m = 1; m <= 4; ++m) {
          n = 0
          for (r = 0; r < rounds; ++r) {
            on = value[name SUBSEP r, "on", field[m]]
            v[++n] = on > 0 ? 100 * (value[name SUBSEP r, "off", field[m]] / on - 1) : 0
          }
          summary(v, n, s)
          printf " %+6.1f [%+5.1f %+5.1f]", s[1], s[2], s[3]
          lower[m] = s[2]
        }
        printf " | %9s %4s\n", (lower[1] >= 5 ? "yes" : "no"), (lower[3] >= 5 ? "yes" : "no")
      }
      # The runs with every trick on, all of them: the spread of the case.
      n = 0
      for (k = 1; k <= settings; ++k) for (r = 0; r < rounds; ++r) v[++n] = value[order[k] SUBSEP r, "on", 4]
      summary(v, n, s)
      printf "every trick on: %d runs, wall time median %.2f s, interquartile range %.1f %%, largest less smallest %.1f %%\n",
        n, s[1], 100 * (s[3] - s[2]) / s[1], 100 * (s[5] - s[4]) / s[1]
    }'
}

settings=("(none)" "${tricks[@]}")
echo "speed tricks, rounds of pairs (a trick off, every trick on): $rounds; + % = slower, busier, larger or more"
echo "faulting with the trick off, medians of the paired ratios with their quartiles; \"(none)\" pairs two runs"
echo "with every trick on: the noise of the measure. csw: involuntary context switches (the machine's load)."
for name in $models; do
  model=$boat
  [ "$name" = tall ] && model=$work/tall.stl
  [ "$name" = sphere ] && model=$sphere
  if [ "$name" != boat ] && [ "$name" != tall ] && [ "$name" != sphere ]; then
    model=$name
    name=$(basename "$name" .stl)
  fi
  for cores in $cores_list; do
    : >"$work/case"
    # A first run, not counted, brings the model and the program into the file cache.
    run_once "$model" "$cores" "" >/dev/null
    for ((round = 0; round < rounds; ++round)); do
      n=${#settings[@]}
      for ((k = 0; k < n; ++k)); do
        setting=${settings[$(((k + round) % n))]}
        off=$setting
        [ "$setting" = "(none)" ] && off=
        for which in on off; do
          # Which of the pair goes first alternates from round to round.
          [ $((round % 2)) -eq 1 ] && which=$([ "$which" = on ] && echo off || echo on)
          tricks_off=$off
          [ "$which" = on ] && tricks_off=
          figures=$(run_once "$model" "$cores" "$tricks_off")
          echo "$setting $round $which $figures" >>"$work/case"
          echo "$name $cores $setting $round $which $figures" >>"$runs_file"
        done
      done
    done
    echo
    echo "$name, slicing cores: $cores"
    report <"$work/case"
  done
done
