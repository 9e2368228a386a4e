#!/usr/bin/env bash
# Splits moved into pauses, on an hour of speech: espeak-ng sentences laid end to end with
# gaps of 0.2 to 1.5 s between them, 22.05 kHz mono, 64 kbit/s (made once per work folder).
#
#   (a) how many split points of `--length 60 --adjust 5` were moved, and how many of those
#       lie inside a pause of the speech as its WAV shows it before encoding (10 ms windows,
#       below -40 dBFS for at least 300 ms: an independent count in Python); and how many
#       nominal points had such a pause within +-5 s (all of them should have moved);
#   (b) wall time of the pause-adjusted split (the level pass included) against the fixed
#       split, both snipwell-cli with one job per core, in the same rounds (rotating order;
#       the median of the per-round ratios);
#   (c) whether --plan prints the same points at --jobs 1 and --jobs 2.
#
# usage: bench/pause_bench.sh [rounds (3)] [minutes (60)]
#   environment: BUILD (build), WORK (tmp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
minutes=${2:-60}
build=${BUILD:-build}
work=${WORK:-$(mktemp -d /tmp/snipwell-pause-bench.XXXXXX)}
mkdir -p "$work"
command -v espeak-ng >/dev/null || { echo "needs espeak-ng (scripts/install-deps.sh)"; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target snipwell-cli lame_enc >/dev/null
cli=$(realpath "$build/bin/snipwell-cli")
export XDG_CONFIG_HOME="$work/config"  # the user's Config.ini plays no part

speech="$work/speech-$minutes.mp3"
if [ ! -f "$speech" ]; then
    echo "making $minutes minutes of speech..."
    sentences=(
        "The history of the river begins long before the first town was built on its banks."
        "Every spring the water rose, and the farmers moved their animals to the higher fields."
        "In the lecture today we look at how sound travels through air, water and stone."
        "A careful listener hears the breath between two sentences, even in a noisy room."
        "Numbers like three hundred and forty two take longer to say than you might expect."
        "She opened the old book, read the first line aloud, and closed it again."
        "When the experiment was repeated, the results agreed to within one part in a thousand."
        "The train left the station at seven, crossed the valley, and reached the coast by noon."
        "Good notes are short, clear, and written while the idea is still fresh."
        "After a long pause, the speaker turned to the next slide and smiled."
        "Chapter four explains why the bridge was built of iron rather than wood."
        "Questions from the audience are welcome at the end of each part."
    )
    for i in "${!sentences[@]}"; do
        espeak-ng -s 165 -w "$work/s$i.wav" "${sentences[$i]}"
    done
    python3 - "$work" "$minutes" "${#sentences[@]}" <<'EOF'
import array, random, sys, wave
work, minutes, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
clips = []
for i in range(count):
    with wave.open(f"{work}/s{i}.wav") as w:
        rate = w.getframerate()
        clips.append(array.array("h", w.readframes(w.getnframes())))
random.seed(26)
out = array.array("h")
total = minutes * 60 * rate
while len(out) < total:
    out.extend(random.choice(clips))
    out.extend(array.array("h", bytes(2 * int(rate * random.uniform(0.2, 1.5)))))
del out[total:]
with wave.open(f"{work}/speech.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(out.tobytes())
EOF
    lame --quiet -b 64 "$work/speech.wav" "$speech"
fi

# The reference pauses: 10 ms windows of the WAV below -40 dBFS for at least 300 ms.
python3 - "$work/speech.wav" > "$work/pauses.txt" <<'EOF'
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    rate = w.getframerate()
    pcm = array.array("h", w.readframes(w.getnframes()))
win = rate // 100
limit = 10 ** (-40 / 10) * 32768.0 ** 2
start = None
for k in range(0, len(pcm) // win + 1):
    chunk = pcm[k * win:(k + 1) * win]
    quiet = len(chunk) > 0 and sum(x * x for x in chunk) / len(chunk) < limit
    if quiet and start is None:
        start = k * win
    if not quiet and start is not None:
        if (k * win - start) >= 0.3 * rate:
            print(start / rate, k * win / rate)
        start = None
EOF
echo "reference pauses: $(wc -l < "$work/pauses.txt")"

# (a) and (c)
"$cli" --plan --length 60 --adjust 5 --jobs 2 "$speech" > "$work/plan-j2.txt"
"$cli" --plan --length 60 --adjust 5 --jobs 1 "$speech" > "$work/plan-j1.txt"
if cmp -s "$work/plan-j1.txt" "$work/plan-j2.txt"; then same=yes; else same=NO; fi
python3 - "$work/plan-j2.txt" "$work/pauses.txt" "$minutes" <<'EOF'
import sys
points = [float(l.split("\t")[2]) for l in open(sys.argv[1]) if l.split("\t")[1] != "1"]
pauses = [tuple(map(float, l.split())) for l in open(sys.argv[2])]
end = int(sys.argv[3]) * 60
nominal = [60.0 * k for k in range(1, len(points) + 1) if 60.0 * k < end]
inside = lambda t: any(a <= t <= b for a, b in pauses)
reachable = sum(1 for p in nominal if any(a < p + 5 and b > p - 5 for a, b in pauses))
moved = [p for p in points if all(abs(p - n) > 0.0005 for n in nominal)]
print(f"(a) split points: {len(points)}; moved: {len(moved)}; moved into a reference pause: "
      f"{sum(map(inside, moved))}; nominal points with a reference pause within 5 s: {reachable}")
EOF
echo "(c) --plan at --jobs 1 and --jobs 2 the same: $same"

# (b)
: > "$work/times.txt"
for ((r = 1; r <= rounds; r++)); do
    order=(fixed adjusted)
    ((r % 2 == 0)) && order=(adjusted fixed)
    for name in "${order[@]}"; do
        out="$work/out-$name"; rm -rf "$out"; mkdir -p "$out"
        extra=(); [ "$name" = adjusted ] && extra=(--adjust 5)
        /usr/bin/time -f "%e" -o "$work/t" "$cli" -q -o "$out" --length 60 "${extra[@]}" "$speech"
        echo "$r $name $(cat "$work/t")" >> "$work/times.txt"
    done
done
python3 - "$work/times.txt" <<'EOF'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    r, name, s = line.split(); t.setdefault(r, {})[name] = float(s)
ratios = [v["adjusted"] / v["fixed"] for v in t.values()]
print("(b) wall time, fixed: " + ", ".join(f"{v['fixed']:.2f}" for v in t.values()) + " s; adjusted: " +
      ", ".join(f"{v['adjusted']:.2f}" for v in t.values()) + f" s; median ratio {statistics.median(ratios):.3f}x")
EOF
echo "work folder: $work"
