#!/usr/bin/env bash
# The section dialog's waveform on one hour of 44.1 kHz stereo audio at 192 kbit/s:
#   envelope   the waveform envelope computed on one thread (waveform_bench envelope)
#   mpg123-t   mpg123 -t      (decodes everything, writes nothing)
#   mpg123-w   mpg123 -w /dev/null   (decodes and writes a WAV stream to /dev/null)
# Each round runs the three in a rotating order; the ratios are taken round by round and their
# medians reported. Then the dialog itself: event-loop latency while the envelope is computed,
# reopening from the cache, and closing during the decode (time and threads left).
#
# The source is one minute of music-like audio encoded with lame (no Info tag) and repeated
# 60 times: MP3 frames simply follow one another, so this is an hour-long stream that costs
# a decoder exactly what an hour of music costs, made in a few seconds.
#
# usage: bench/waveform_bench.sh [rounds (3)] [minutes (60)]   environment: BUILD (build), WORK (tmp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
minutes=${2:-60}
build=${BUILD:-build}
work=${WORK:-$(mktemp -d /tmp/snipwell-wave.XXXXXX)}
mkdir -p "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target waveform_bench snipwell_bench >/dev/null
bench=$(realpath "$build/bin/waveform_bench")

src="$work/in-${minutes}min.mp3"
if [ ! -f "$src" ]; then
    echo "making ${minutes} minutes of music-like audio..."
    "$build/bin/snipwell_bench" make "$work/minute.wav" 60
    lame --quiet -t -b 192 "$work/minute.wav" "$work/minute.mp3"
    rm -f "$work/minute.wav"
    for ((i = 0; i < minutes; i++)); do cat "$work/minute.mp3"; done > "$src"
fi

results="$work/results.txt"
: > "$results"
run() {
    local name=$1; shift
    local t="$work/time-$name"
    /usr/bin/time -f "%e %M" -o "$t" "$@" >"$work/out-$name" 2>"$work/err-$name" ||
        { echo "$name failed:"; cat "$work/err-$name"; exit 1; }
    echo "$name $(cat "$t")" >> "$results"
    echo "  $name: $(cut -d' ' -f1 "$t") s, peak RSS $(($(cut -d' ' -f2 "$t") / 1024)) MiB"
}

tools=(envelope mpg123-t mpg123-w)
for ((r = 0; r < rounds; r++)); do
    echo "round $((r + 1))/$rounds"
    for ((i = 0; i < ${#tools[@]}; i++)); do
        case ${tools[$(((i + r) % ${#tools[@]}))]} in
            envelope) run envelope "$bench" envelope "$src"; cat "$work/out-envelope" ;;
            mpg123-t) run mpg123-t mpg123 -q -t "$src" ;;
            mpg123-w) run mpg123-w mpg123 -q -w /dev/null "$src" ;;
        esac
    done
    echo "---" >> "$results"
done

echo
echo "the dialog on the same file:"
"$bench" dialog "$src" $((minutes * 60)) | tee "$work/dialog.txt"
# mpg123 once more right after, so that the decode inside the dialog has a reference taken
# under the same load.
/usr/bin/time -f "mpg123_after_s %e" -o "$work/after.txt" mpg123 -q -t "$src"
cat "$work/after.txt" | tee -a "$work/dialog.txt"

python3 - "$results" "$work/dialog.txt" <<'PY'
import statistics, sys
rounds, current = [], {}
for line in open(sys.argv[1]):
    if line.strip() == "---":
        rounds.append(current); current = {}
    else:
        name, secs, kib = line.split()
        current[name] = (float(secs), int(kib))
med = statistics.median
print()
print("tool       median wall s   peak RSS MiB")
for name in ("envelope", "mpg123-t", "mpg123-w"):
    print(f"{name:9} {med([r[name][0] for r in rounds]):14.2f} {max(r[name][1] for r in rounds) / 1024:14.1f}")
print()
ok = True
for other in ("mpg123-t", "mpg123-w"):
    ratio = med([r["envelope"][0] / r[other][0] for r in rounds])
    print(f"envelope / {other:9} median ratio {ratio:.3f}")
best = med([r["envelope"][0] / min(r["mpg123-t"][0], r["mpg123-w"][0]) for r in rounds])
good = best <= 1.5
ok &= good
print(f"envelope / faster mpg123  median ratio {best:.3f}  (target <= 1.50)  {'ok' if good else 'MISSED'}")
dialog = {}
for line in open(sys.argv[2]):
    words = line.split()
    for k, v in zip(words[::2], words[1::2]):
        dialog[k] = float(v)
print(f"envelope in the dialog / mpg123 -t right after: {dialog['decode_in_dialog_s'] / dialog['mpg123_after_s']:.3f}")
print(f"event-loop latency of the idle dialog (the machine's own share): p99 {dialog['idle_latency_p99_ms']:g} ms, "
      f"worst {dialog['idle_latency_max_ms']:g} ms")
print(f"closing during the decode, whole close with the placement written: worst {dialog['close_during_decode_max_ms']:g} ms")
checks = [("latency_max_ms", 50, "event-loop latency while computing, worst"),
          ("decode_stop_max_ms", 100, "stopping the decode when closing, worst"),
          ("threads_left", 0, "threads left after closing")]
for key, limit, what in checks:
    good = dialog[key] <= limit
    ok &= good
    print(f"{what}: {dialog[key]:g}  (target <= {limit})  {'ok' if good else 'MISSED'}")
sys.exit(0 if ok else 1)
PY
