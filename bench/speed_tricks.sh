#!/usr/bin/env bash
# What each speed trick gains (platform/speed_tricks.h): the whole unattended run of plyvander64 (sample
# settings, G-code written) on the boat, on a tall part (the boat stretched three times in height) and on a
# dense sphere of two million triangles, at 1 and at 8 slicing cores, with every trick on and with each trick
# off in turn (PLYVANDER_TRICKS_OFF). The runs of one model and core count are interleaved: every round runs
# each setting once, in an order turned by one from round to round, so that a change in the machine's load
# spreads over all settings. Reports the median wall time, peak memory (resident set), processor time (user
# and system) and minor page faults of each setting, how much slower and larger the run is with the trick
# off than with all on, and the spread of the wall times of all on (the largest less the smallest over the
# median: the noise of that case). A trick earns its place where wall time or peak memory is at least 5 %
# better with it. (Processor time and page faults move less with the machine's load than wall time.)
# Several tricks can be switched off together as one setting: "rows_on_demand,release_unused".
#
#   bench/speed_tricks.sh [rounds] [trick ...]
#
# rounds: runs per setting (default 5); tricks: those to switch off one at a time (default all of them).
# PLYVANDER_BIN names the program (default build/release/plyvander64, built if needed); it is copied
# first, so that rebuilding meanwhile changes nothing. PLYVANDER_BOAT_STL names the boat, PLYVANDER_SPHERE_STL
# the sphere (default: made by ../shared/bench/make-sphere.py, which needs Python's numpy), PLYVANDER_CORES
# the core counts (default "1 8"), PLYVANDER_MODELS the models ("boat tall sphere", or paths of STL files of
# other models). Run it on an idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
shift || true
tricks=("$@")
[ ${#tricks[@]} -eq 0 ] && tricks=(rows_on_demand shared_heap_pools trim_before_run large_pages parallel_prefault
  prefetch release_read_soup release_unused large_page_heap parallel_weld)
boat=${PLYVANDER_BOAT_STL:-../shared/bench/models/3DBenchy.stl}
cores_list=${PLYVANDER_CORES:-1 8}
models=${PLYVANDER_MODELS:-boat tall sphere}
if [ ! -f "$boat" ]; then
  echo "speed_tricks: no boat at $boat" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "speed_tricks: needs GNU time (/usr/bin/time; ./scripts/setup installs it)" >&2
  exit 2
fi
. bench/program_copy.sh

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

# One run: prints "seconds peak_kb processor_seconds minor_faults".
run_once() {
  local model=$1 cores=$2 off=$3
  rm -rf "$work/home" "$work/out.gcode"
  mkdir -p "$work/home/.fltk/quarnell software"
  printf '; FLTK preferences file format 1.0\n\n[./selections]\n\nslicing_cores:%s\n' "$cores" \
    >"$work/home/.fltk/quarnell software/Plyvander.prefs"
  HOME="$work/home" PLYVANDER_TRICKS_OFF="$off" /usr/bin/time -f '%e %M %U %S %R' -o "$work/time" \
    "$work/plyvander64" -inidir "$work/settings" -hidegui -o "$work/out.gcode" "$model" >/dev/null 2>&1
  awk '{ printf "%s %s %.2f %s\n", $1, $2, $3 + $4, $5 }' "$work/time"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

settings=(none "${tricks[@]}")
echo "speed tricks: median of $rounds interleaved runs per setting; +% = slower / larger with the trick off"
printf '%-6s %5s  %-18s %8s %9s %8s %8s %8s %8s\n' model cores "off" seconds "peak MB" "time" "peak" \
  "cpu" "faults"
for name in $models; do
  model=$boat
  [ "$name" = tall ] && model=$work/tall.stl
  [ "$name" = sphere ] && model=$sphere
  if [ "$name" != boat ] && [ "$name" != tall ] && [ "$name" != sphere ]; then
    model=$name
    name=$(basename "$name" .stl)
  fi
  for cores in $cores_list; do
    rm -f "$work"/result.*
    for ((round = 0; round < rounds; ++round)); do
      n=${#settings[@]}
      for ((k = 0; k < n; ++k)); do
        setting=${settings[$(((k + round) % n))]}
        off=$setting
        [ "$setting" = none ] && off=
        run_once "$model" "$cores" "$off" >>"$work/result.$setting"
      done
    done
    for setting in "${settings[@]}"; do
      for f in 1 2 3 4; do
        cut -d' ' -f$f "$work/result.$setting" | median
      done | paste -sd' ' >"$work/median.$setting"
    done
    read -r base_s base_kb base_cpu base_faults <"$work/median.none"
    spread=$(cut -d' ' -f1 "$work/result.none" | sort -n |
      awk -v m="$base_s" '{ v[NR] = $1 } END { printf "%.1f", (m > 0 ? 100 * (v[NR] - v[1]) / m : 0) }')
    for setting in "${settings[@]}"; do
      read -r s kb cpu faults <"$work/median.$setting"
      awk -v m="$name" -v c="$cores" -v t="$setting" -v s="$s" -v kb="$kb" -v cpu="$cpu" -v f="$faults" \
        -v bs="$base_s" -v bkb="$base_kb" -v bcpu="$base_cpu" -v bf="$base_faults" \
        'BEGIN { printf "%-6s %5s  %-18s %8.2f %9.1f %+7.1f%% %+7.1f%% %+7.1f%% %+7.1f%%\n", m, c, t, s, \
                 kb / 1024, 100 * (s - bs) / bs, 100 * (kb - bkb) / bkb, 100 * (cpu - bcpu) / bcpu, \
                 100 * (f - bf) / bf }'
    done
    echo "$name $cores: all on, wall time spread $spread % over $rounds runs"
  done
done
