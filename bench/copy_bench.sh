#!/usr/bin/env bash
# Copy mode against re-encoding and against ffmpeg's frame copy, in one run: an hour of
# music-like audio, 44.1 kHz stereo at 192 kbit/s CBR, cut into 60 s sections.
#
#   copy       snipwell-cli --copy (the source's frames, exact to the sample)
#   re-encode  snipwell-cli --no-copy --bitrate 192 (decode, filters, encode; Jobs 0)
#   ffmpeg     ffmpeg -c copy -f segment -segment_time 60
#
# For each: wall time and peak RSS (/usr/bin/time), and at every boundary the samples lost
# (> 0) or doubled (< 0) between one section and the next, found by boundary_check in a
# libmpg123 gapless decode of the sections against the source's.
#
# usage: bench/copy_bench.sh [minutes (60)]
#   environment: BUILD (build), WORK (tmp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
build=${BUILD:-build}
work=${WORK:-$(mktemp -d /tmp/snipwell-cbench.XXXXXX)}
mkdir -p "$work"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target snipwell_bench snipwell-cli lame_enc boundary_check >/dev/null
bench=$(realpath "$build/bin/snipwell_bench")
cli=$(realpath "$build/bin/snipwell-cli")
check=$(realpath "$build/bin/boundary_check")
export XDG_CONFIG_HOME="$work/config"  # the user's Config.ini plays no part

# Two minutes of music-like audio encoded once (no Info frame, so the pieces join into one
# stream), then repeated: an hour encoded whole takes the lame tool longer than every cut here.
src="$work/in-${minutes}min.mp3"
if [ ! -f "$src" ]; then
    echo "making ${minutes} minutes of music-like audio..."
    "$bench" make "$work/music.wav" 120
    lame --quiet -t -b 192 "$work/music.wav" "$work/piece.mp3"
    rm -f "$work/music.wav"
    for ((i = 0; i < minutes / 2; i++)); do cat "$work/piece.mp3"; done >"$src"
fi

run() {  # name command...: times the command in a fresh folder $work/$name
    local name=$1
    shift
    rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
    (cd "$work/$name" && /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" >/dev/null 2>"$work/$name.err") ||
        { cat "$work/$name.err"; exit 1; }
    read -r wall rss <"$work/$name.time"
    echo "$name $wall $rss" >>"$work/times"
}
: >"$work/times"
sync
cat "$src" >/dev/null  # every tool starts from the page cache
run copy "$cli" -q --no-tags --copy -o . --length 60 "$src"
run ffmpeg ffmpeg -nostdin -loglevel error -i "$src" -c copy -f segment -segment_time 60 seg%03d.mp3
run re-encode "$cli" -q --no-tags --no-copy --bitrate 192 -o . --length 60 "$src"

echo
printf "%-10s %10s %12s %s\n" tool "wall (s)" "peak RSS" "worst boundary (samples)"
while read -r name wall rss; do
    mapfile -t files < <(find "$work/$name" -name '*.mp3' | sort -V)
    "$check" "$src" "${files[@]}" >"$work/$name.boundaries"
    worst=$(sed -n 's/^worst boundary: \([0-9]*\).*/\1/p' "$work/$name.boundaries")
    printf "%-10s %10s %9.1f MiB %s (%d sections)\n" "$name" "$wall" "$(echo "$rss / 1024" | bc -l)" "$worst" "${#files[@]}"
done <"$work/times"
copy=$(awk '$1 == "copy" {print $2}' "$work/times")
re=$(awk '$1 == "re-encode" {print $2}' "$work/times")
ff=$(awk '$1 == "ffmpeg" {print $2}' "$work/times")
echo
echo "copy / re-encode: $(echo "scale=2; 100 * $copy / $re" | bc -l) %; copy / ffmpeg: $(echo "scale=2; $copy / $ff" | bc -l)"
echo "per-boundary details: $work/*.boundaries"
