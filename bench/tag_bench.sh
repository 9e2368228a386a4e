#!/usr/bin/env bash
# What a large source tag costs a split: 40 s of audio cut into 40 one-second sections, the
# source once without a tag and once with an ID3v2.3 tag of many small frames (10 000 by
# default), tags on and off; ffmpeg cuts the tagged source into the same segments (copying
# its tag into each) in the same round as the reference. Medians over the rounds, with the
# peak resident memory.
#
# usage: bench/tag_bench.sh [rounds (3)] [frames (10000)]
#        environment: CLI (build/bin/snipwell-cli), WORK (tmp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
frames=${2:-10000}
cli=$(realpath "${CLI:-build/bin/snipwell-cli}")
work=${WORK:-$(mktemp -d /tmp/snipwell-tag-bench.XXXXXX)}
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config"

plain="$work/plain.mp3"
tagged="$work/tagged.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 40 pinknoise vol 0.3 lowpass 5000
lame --quiet -b 128 "$work/in.wav" "$plain"
python3 - "$plain" "$tagged" "$frames" <<'PY'
import sys
plain, tagged, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
body = bytearray()
body += b"TIT2" + (6).to_bytes(4, "big") + b"\0\0" + b"\0Bench"
for i in range(count):
    # A user text of its own description each, as tag editors write them.
    text = b"\0" + b"note " + str(i).encode() + b"\0" + str(i).encode()
    body += b"TXXX" + len(text).to_bytes(4, "big") + b"\0\0" + text
size = len(body)
header = b"ID3\x03\x00\x00" + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
open(tagged, "wb").write(header + body + open(plain, "rb").read())
PY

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
}
for ((r = 0; r < rounds; r++)); do
    echo "round $((r + 1))/$rounds"
    run plain "$cli" -q -o . -l 1 --tags "$plain"
    run tagged "$cli" -q -o . -l 1 --tags "$tagged"
    run tagged-no-tags "$cli" -q -o . -l 1 --no-tags "$tagged"
    run ffmpeg ffmpeg -nostdin -loglevel error -i "$tagged" -c:a libmp3lame -b:a 128k \
        -f segment -segment_time 1 out%03d.mp3
    echo "---" >> "$results"
done
python3 - "$results" "$frames" <<'PY'
import statistics, sys
rounds, current = [], {}
for line in open(sys.argv[1]):
    if line.strip() == "---":
        rounds.append(current); current = {}
    else:
        name, secs, kib = line.split()
        current[name] = (float(secs), int(kib))
print(f"\n40 one-second sections, source tag of {sys.argv[2]} frames")
print("run               median wall s   peak RSS MiB")
for name in ("plain", "tagged", "tagged-no-tags", "ffmpeg"):
    print(f"{name:16} {statistics.median(r[name][0] for r in rounds):14.2f} {max(r[name][1] for r in rounds) / 1024:14.1f}")
print(f"tagged / plain: {statistics.median(r['tagged'][0] / r['plain'][0] for r in rounds):.2f}x")
PY
