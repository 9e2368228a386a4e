#!/usr/bin/env bash
# Quality of the sections against the tools a user would pick instead: a passage of the
# benchmark's music-like audio played 30 dB below full scale (peak at -30 dBFS; quiet passages,
# fades and spoken word show every loss of precision), encoded at 192 kbit/s, cut into
# 60-second sections at the defaults by
#   engine   snipwell-cli (60 s sections, 128 kbit/s, automatic)
#   sox      sox in.mp3 -C 128.9 out.mp3 lowpass 10000 highpass 100 trim 0 60 : newfile : restart
#   ffmpeg   ffmpeg with the same filters, 60-second segments
# (the commands of engine_bench.sh). Each tool's sections are decoded back (gapless, 32-bit
# float), aligned with the source decoded at full precision and filtered the same way
# (10000 Hz low-pass, 100 Hz high-pass), and compared second by second. Prints the median and
# 10th percentile of the per-second SNR of each tool. Target: the engine's median at least
# sox's minus 0.5 dB.
#
# usage: bench/quality_bench.sh [minutes (5)]    environment: BUILD (build), WORK (tmp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-5}
build=${BUILD:-build}
work=${WORK:-$(mktemp -d /tmp/snipwell-quality.XXXXXX)}
mkdir -p "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target snipwell_bench snipwell-cli lame_enc >/dev/null
bench=$(realpath "$build/bin/snipwell_bench")
cli=$(realpath "$build/bin/snipwell-cli")
export XDG_CONFIG_HOME="$work/config"

src="$work/quiet-${minutes}min.mp3"
if [ ! -f "$src" ]; then
    echo "making ${minutes} minutes of music-like audio at -30 dBFS..."
    "$bench" make "$work/music.wav" $((minutes * 60))
    sox "$work/music.wav" -b 24 "$work/quiet.wav" gain -n -30
    lame --quiet -b 192 "$work/quiet.wav" "$src"
    rm -f "$work/music.wav" "$work/quiet.wav"
fi
# The reference: the source decoded at full precision and filtered as every tool filters.
mpg123 -q -e f32 -s "$src" > "$work/decoded.f32"
sox -t f32 -r 44100 -c 2 "$work/decoded.f32" -t f32 "$work/reference.f32" lowpass 10000 highpass 100
rm -f "$work/decoded.f32"

cut() {  # <name> <command...>: runs in a fresh output folder
    local out="$work/out-$1"; shift
    rm -rf "$out"; mkdir -p "$out"
    (cd "$out" && "$@" >/dev/null 2>"$out.err") || { echo "failed:"; cat "$out.err"; exit 1; }
}
cut engine "$cli" -q -o . --length 60 --bitrate 128 --channels auto --rate auto "$src"
cut sox sox "$src" -C 128.9 out.mp3 lowpass 10000 highpass 100 trim 0 60 : newfile : restart
cut ffmpeg ffmpeg -nostdin -loglevel error -filter_threads 1 -i "$src" \
    -af lowpass=f=10000,highpass=f=100 -c:a libmp3lame -b:a 128k \
    -compression_level 9 -reservoir 0 -f segment -segment_time 60 out%03d.mp3

echo
echo "tool      seconds   median SNR dB   10th percentile dB"
declare -A median
for tool in engine sox ffmpeg; do
    mapfile -t sections < <(find "$work/out-$tool" -name '*.mp3' | sort -V)
    read -r count med p10 < <("$bench" snr "$work/reference.f32" 2 "${sections[@]}")
    median[$tool]=$med
    printf "%-8s %8s %15s %20s\n" "$tool" "$count" "$med" "$p10"
done
echo
python3 - "${median[engine]}" "${median[sox]}" <<'PY'
import sys
engine, sox = float(sys.argv[1]), float(sys.argv[2])
ok = engine >= sox - 0.5
print(f"engine median {engine:.2f} dB, sox median {sox:.2f} dB  (target >= sox - 0.5)  {'ok' if ok else 'MISSED'}")
sys.exit(0 if ok else 1)
PY
