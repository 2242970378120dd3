#!/usr/bin/env bash
# How early a stop signal is answered: plyvander64 starts an unattended run (the sample cube, sample
# settings, G-code written) and gets SIGTERM a given time after its exec (before the dynamic loader has
# mapped its libraries), many times for each delay. A table row per delay counts the runs that ended by
# the signal itself ("killed": its handlers were not installed yet, nothing said), those that ended with
# status 3 ("canceled": the signal named, or the slice or the save canceled) and those it came too late for
# (status 0, "done"); any other ending counts as "other" and makes the script end with 1.
#
#   bench/stop_signal_window.sh [runs_per_delay] [delays_ms...]
#
# Defaults: 20 runs for each of the delays 0 1 2 5 10 20 30 50 75 100 150 200 300 ms. PLYVANDER_BIN names
# the program (default build/release/plyvander64, built if needed; it is copied first, so that rebuilding
# meanwhile changes nothing). The machine's load counts: the load average is printed with the table.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
shift || true
delays=("$@")
[ ${#delays[@]} -gt 0 ] || delays=(0 1 2 5 10 20 30 50 75 100 150 200 300)
. bench/program_copy.sh
cp samples/xyzCalibration_cube.stl "$work/cube.stl"
mkdir "$work/home"

python3 - "$work" "$runs" "${delays[@]}" <<'PYTHON'
import os, signal, subprocess, sys, time

work, runs, delays = sys.argv[1], int(sys.argv[2]), [float(d) for d in sys.argv[3:]]
command = [f"{work}/plyvander64", "-inidir", f"{work}/settings", "-hidegui",
           "-o", f"{work}/out.gcode", f"{work}/cube.stl"]
environment = dict(os.environ, HOME=f"{work}/home")
print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; {runs} runs per delay")
print(f"{'delay_ms':>9} {'killed':>7} {'canceled':>9} {'done':>5} {'other':>6}")
strange = []
for delay_ms in delays:
    killed = canceled = done = other = 0
    for _ in range(runs):
        # Popen returns once the exec has happened (its error pipe closes on exec): the delay counts from
        # there. A short wait spins, a long one sleeps.
        run = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        started = time.perf_counter()
        if delay_ms > 2:
            time.sleep((delay_ms - 1) / 1e3)
        while (time.perf_counter() - started) * 1e3 < delay_ms:
            pass
        run.send_signal(signal.SIGTERM)
        said = run.communicate()[1].decode(errors="replace")
        if run.returncode == -signal.SIGTERM:
            killed += 1
        elif run.returncode == 3:
            canceled += 1
        elif run.returncode == 0:
            done += 1
        else:
            other += 1
            strange.append((delay_ms, run.returncode, said.strip()[:200]))
    print(f"{delay_ms:>9g} {killed:>7} {canceled:>9} {done:>5} {other:>6}", flush=True)
for delay_ms, status, said in strange[:5]:
    print(f"other at {delay_ms:g} ms: status {status}: {said}")
sys.exit(1 if strange else 0)
PYTHON
