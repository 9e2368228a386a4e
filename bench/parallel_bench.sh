#!/usr/bin/env bash
# Parallel sections: wall time, speed-up and memory of a whole-file split, against ffmpeg with
# one filter thread and against the serial engine (the last commit before parallel sections,
# built from git into the work folder), in the same run. Sources: music-like audio of each
# given length, 44.1 kHz stereo at 192 kbit/s, cut into 60 s sections at 128 kbit/s.
#
#   engine      snipwell-cli, Jobs 0 (one per core)
#   serial      the serial engine's snipwell-cli
#   ffmpeg      ffmpeg -filter_threads 1, the same filters, 60 s segments
#   one core    engine and serial under `taskset -c 0`
#   W workers   engine -j W under `taskset -c 0..W-1`, W = 1 .. nproc
#
# Each round runs every command once (in a rotating order); ratios are taken within a round
# and their medians reported, so a machine shared with other work still gives fair ratios.
#
# usage: bench/parallel_bench.sh [rounds (3)] [minutes... (10 60)]
#   environment: BUILD (build), WORK (tmp dir), SERIAL_REV (93b28c2, the serial engine)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
shift || true
minutes=(10 60)
[ $# -eq 0 ] || minutes=("$@")
build=${BUILD:-build}
work=${WORK:-$(mktemp -d /tmp/snipwell-pbench.XXXXXX)}
serialRev=${SERIAL_REV:-93b28c2}
mkdir -p "$work"
source /root/.ccache_env 2>/dev/null || true

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target snipwell_bench snipwell-cli lame_enc >/dev/null
bench=$(realpath "$build/bin/snipwell_bench")
cli=$(realpath "$build/bin/snipwell-cli")
if [ ! -x "$work/serial/build/bin/snipwell-cli" ]; then
    echo "building the serial engine ($serialRev)..."
    rm -rf "$work/serial" && mkdir -p "$work/serial/src"
    git archive "$serialRev" | tar -x -C "$work/serial/src"
    cmake -S "$work/serial/src" -B "$work/serial/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSNIPWELL_GUI=OFF -DSNIPWELL_TESTS=OFF >/dev/null
    cmake --build "$work/serial/build" -j2 --target snipwell-cli lame_enc >/dev/null
fi
serial=$(realpath "$work/serial/build/bin/snipwell-cli")
export XDG_CONFIG_HOME="$work/config"  # the user's Config.ini plays no part
ncpu=$(nproc)

results="$work/results.txt"
: > "$results"
# run <name> <command...>: a fresh output folder; appends "minutes name seconds kib".
run() {
    local name=$1; shift
    local out="$work/out-$name"
    rm -rf "$out"; mkdir -p "$out"
    local t="$work/time-$name"
    (cd "$out" && /usr/bin/time -f "%e %M" -o "$t" "$@" >/dev/null 2>"$work/err-$name") ||
        { echo "$name failed:"; cat "$work/err-$name"; exit 1; }
    echo "$m $name $(cat "$t")" >> "$results"
    echo "  $m min $name: $(cut -d' ' -f1 "$t") s, peak RSS $(($(cut -d' ' -f2 "$t") / 1024)) MiB"
}

args=(-q -o . --length 60 --bitrate 128 --channels auto --rate auto)
for m in "${minutes[@]}"; do
    src="$work/in-${m}min.mp3"
    if [ ! -f "$src" ]; then
        echo "making ${m} minutes of music-like audio..."
        "$bench" make "$work/music.wav" $((m * 60))
        lame --quiet -b 192 "$work/music.wav" "$src"
        rm -f "$work/music.wav"
    fi
    names=(engine serial ffmpeg engine-1core serial-1core)
    for ((w = 1; w <= ncpu; w++)); do names+=("workers-$w"); done
    for ((r = 0; r < rounds; r++)); do
        echo "$m min, round $((r + 1))/$rounds"
        for ((i = 0; i < ${#names[@]}; i++)); do
            name=${names[$(((i + r) % ${#names[@]}))]}
            case $name in
                engine) run engine "$cli" "${args[@]}" "$src" ;;
                serial) run serial "$serial" "${args[@]}" "$src" ;;
                ffmpeg) run ffmpeg ffmpeg -nostdin -loglevel error -filter_threads 1 -i "$src" \
                            -af lowpass=f=10000,highpass=f=100 -c:a libmp3lame -b:a 128k \
                            -compression_level 9 -reservoir 0 -f segment -segment_time 60 out%03d.mp3 ;;
                engine-1core) run engine-1core taskset -c 0 "$cli" "${args[@]}" "$src" ;;
                serial-1core) run serial-1core taskset -c 0 "$serial" "${args[@]}" "$src" ;;
                workers-*) w=${name#workers-}
                           run "$name" taskset -c "0-$((w - 1))" "$cli" "${args[@]}" -j "$w" "$src" ;;
            esac
        done
        echo "$m ---" >> "$results"
    done
done

python3 - "$results" "$ncpu" <<'PY'
import statistics, sys
from collections import defaultdict
ncpu = int(sys.argv[2])
rounds = defaultdict(list)   # minutes -> [ {name: (secs, kib)} ]
current = defaultdict(dict)
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[1] == "---":
        rounds[parts[0]].append(current.pop(parts[0], {}))
    else:
        current[parts[0]][parts[1]] = (float(parts[2]), int(parts[3]))
med = statistics.median
ok = True
def check(text, value, target, smaller=True):
    global ok
    good = value <= target if smaller else value >= target
    ok &= good
    print(f"  {text:44} {value:7.3f}  (target {'<=' if smaller else '>='} {target:.2f})  {'ok' if good else 'MISSED'}")
for m, rs in rounds.items():
    print(f"\n{m} min source, {len(rs)} round(s)")
    for name in rs[0]:
        print(f"  {name:14} median wall {med([r[name][0] for r in rs]):7.2f} s   peak RSS {max(r[name][1] for r in rs) / 1024:6.1f} MiB")
    ratio = lambda a, b: med([r[a][0] / r[b][0] for r in rs])
    check("wall engine / ffmpeg (1 filter thread)", ratio("engine", "ffmpeg"), 0.55)
    print(f"  {'(serial engine / ffmpeg, for reference)':44} {ratio('serial', 'ffmpeg'):7.3f}")
    check("wall on one core: engine / serial engine", ratio("engine-1core", "serial-1core"), 1.05)
    for w in range(1, ncpu + 1):
        s = ratio("workers-1", f"workers-{w}")
        check(f"speed-up with {w} worker(s) on {w} core(s)", s, 0.85 * w, smaller=False)
    for w in range(1, ncpu + 1):
        rss = max(r[f"workers-{w}"][1] for r in rs) / 1024
        check(f"peak RSS MiB with {w} worker(s)", rss, 64 + 16 * (w - 1))
sys.exit(0 if ok else 1)
PY
