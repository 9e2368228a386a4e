#!/usr/bin/env bash
# Speed and memory of the engine against the tools a user would pick instead, on one hour of
# 44.1 kHz stereo music-like audio at 192 kbit/s, cut into 60-second sections at 128 kbit/s:
#   engine   snipwell-cli at the default settings (60 s sections, 128 kbit/s, automatic)
#   sox      sox in.mp3 -C 128.9 out.mp3 lowpass 10000 highpass 100 trim 0 60 : newfile : restart
#   encoder  lame -b 128 -q 9 --nores on the decoded audio (the encoder alone)
#   ffmpeg   ffmpeg with one filter thread, the same filters, 60-second segments
# Each round runs all four (in a rotating order); the ratios are taken round by round and
# their medians reported with the peak resident memory.
#
# usage: bench/engine_bench.sh [rounds (3)] [minutes (60)]    environment: BUILD (build), WORK (tmp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
minutes=${2:-60}
build=${BUILD:-build}
work=${WORK:-$(mktemp -d /tmp/snipwell-bench.XXXXXX)}
mkdir -p "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target snipwell_bench snipwell-cli lame_enc >/dev/null
bench=$(realpath "$build/bin/snipwell_bench")
cli=$(realpath "$build/bin/snipwell-cli")
# The command line reads Config.ini: give it one of its own so the user's settings play no part.
export XDG_CONFIG_HOME="$work/config"

src="$work/in-${minutes}min.mp3"
decoded="$work/decoded-${minutes}min.wav"
if [ ! -f "$src" ]; then
    echo "making ${minutes} minutes of music-like audio..."
    "$bench" make "$work/music.wav" $((minutes * 60))
    lame --quiet -b 192 "$work/music.wav" "$src"
    rm -f "$work/music.wav"
fi
[ -f "$decoded" ] || lame --quiet --decode "$src" "$decoded"

# run <name> <command...>: runs in a fresh output folder; appends "name seconds kib" to $results.
results="$work/results.txt"
: > "$results"
run() {
    local name=$1; shift
    local out="$work/out-$name"
    rm -rf "$out"; mkdir -p "$out"
    local t="$work/time-$name"
    (cd "$out" && /usr/bin/time -f "%e %M" -o "$t" "$@" >/dev/null 2>"$work/err-$name") ||
        { echo "$name failed:"; cat "$work/err-$name"; exit 1; }
    echo "$name $(cat "$t")" >> "$results"
    echo "  $name: $(cut -d' ' -f1 "$t") s, peak RSS $(($(cut -d' ' -f2 "$t") / 1024)) MiB"
}

tools=(engine sox encoder ffmpeg)
for ((r = 0; r < rounds; r++)); do
    echo "round $((r + 1))/$rounds"
    for ((i = 0; i < ${#tools[@]}; i++)); do
        case ${tools[$(((i + r) % ${#tools[@]}))]} in
            engine) run engine "$cli" -q -o . --length 60 --bitrate 128 --channels auto --rate auto "$src" ;;
            sox) run sox sox "$src" -C 128.9 out.mp3 lowpass 10000 highpass 100 trim 0 60 : newfile : restart ;;
            encoder) run encoder lame --quiet -b 128 -q 9 --nores "$decoded" out.mp3 ;;
            ffmpeg) run ffmpeg ffmpeg -nostdin -loglevel error -filter_threads 1 -i "$src" \
                        -af lowpass=f=10000,highpass=f=100 -c:a libmp3lame -b:a 128k \
                        -compression_level 9 -reservoir 0 -f segment -segment_time 60 out%03d.mp3 ;;
        esac
    done
    echo "---" >> "$results"
done

python3 - "$results" "$rounds" <<'PY'
import statistics, sys
rounds, current = [], {}
for line in open(sys.argv[1]):
    if line.strip() == "---":
        rounds.append(current); current = {}
    else:
        name, secs, kib = line.split()
        current[name] = (float(secs), int(kib))
def med(xs): return statistics.median(xs)
print()
print("tool      median wall s   peak RSS MiB")
for name in ("engine", "sox", "encoder", "ffmpeg"):
    print(f"{name:8} {med([r[name][0] for r in rounds]):14.2f} {max(r[name][1] for r in rounds) / 1024:14.1f}")
print()
targets = {"sox": 0.85, "ffmpeg": 0.95, "encoder": 1.10}
ok = True
for other, target in targets.items():
    ratio = med([r["engine"][0] / r[other][0] for r in rounds])
    good = ratio <= target
    ok &= good
    print(f"engine / {other:8} median ratio {ratio:.3f}  (target <= {target:.2f})  {'ok' if good else 'MISSED'}")
rss = max(r["engine"][1] for r in rounds) / 1024
ok &= rss <= 64
print(f"engine peak RSS {rss:.1f} MiB  (target <= 64)  {'ok' if rss <= 64 else 'MISSED'}")
sys.exit(0 if ok else 1)
PY
