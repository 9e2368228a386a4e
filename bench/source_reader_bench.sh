#!/bin/sh
# Sources that are hard to read, cut by snipwell-cli, with ffmpeg as the reference decoder:
#  1. a damaged stretch (50 KB, then 2 KB, of random bytes inserted at 40 % of a 40 s file),
#     cut into 15 s sections at -j 1 and -j 2, each section alone (--section K) and as one
#     piece: the audio lost at the section boundaries, what the damaged stretch gives (its
#     length, peak and RMS against the music around it, for ffmpeg too) and the decoded
#     length against ffmpeg's;
#  2. a 10 000-frame ID3v2 tag in front of 40 s of audio, cut into 40 one-second sections
#     with --tags and with --no-tags: the time against the same audio without the tag; and a
#     tag of 1.2 million tiny frames (15.6 MB), --tags -j 2: time and peak memory;
#  3. a source saved by a tag editor during the cut (below).
# Usage: bench/source_reader_bench.sh [path/to/snipwell-cli]   (needs sox, lame, ffmpeg, bc)
set -eu
cli=$(realpath "${1:-build/bin/snipwell-cli}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config"

sox -n -r 44100 -c 2 src.wav synth 40 sine 200-2000 sine 300-3000 tremolo 3 40 gain -6
lame --quiet -b 128 src.wav src.mp3
python3 - <<'EOF'
import random
data = open("src.mp3", "rb").read()
at = len(data) * 4 // 10
for kb in (50, 2):
    random.seed(23)
    junk = bytes(random.getrandbits(8) for _ in range(kb * 1024))
    open("damaged%d.mp3" % kb, "wb").write(data[:at] + junk + data[at:])
def tag(frames):
    n = len(frames)
    size = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
    return b"ID3\x03\x00\x00" + size + frames
# 10 000 TXXX frames of an ID3v2.3 tag
frames = b""
for i in range(10000):
    body = b"\x00" + b"key%05d" % i + b"\x00" + b"value %d" % i
    frames += b"TXXX" + len(body).to_bytes(4, "big") + b"\x00\x00" + body
open("tagged.mp3", "wb").write(tag(frames) + data)
# 1.2 million TXXX frames of 13 bytes each
tiny = b"TXXX" + (3).to_bytes(4, "big") + b"\x00\x00" + b"\x00\x00x"
open("tiny.mp3", "wb").write(tag(tiny * 1200000) + data)
EOF

decode() { ffmpeg -v quiet -i "$1" -f s16le -ac 2 -ar 44100 - ; }
"$cli" -q -b 128 -o clean -l 1:00 src.mp3 || echo "clean: exit $?"
decode "clean/src  Section 1.mp3" > clean.raw
decode src.mp3 > src.raw
for kb in 50 2; do
    f=damaged$kb
    "$cli" -q -b 128 -o $kb-one -l 1:00 $f.mp3 || echo "one piece: exit $?"
    "$cli" -q -b 128 -o $kb-j1 -j 1 -l 15 $f.mp3 || echo "-j 1: exit $?"
    "$cli" -q -b 128 -o $kb-j2 -j 2 -l 15 $f.mp3 || echo "-j 2: exit $?"
    for k in 1 2 3; do "$cli" -q -b 128 -o $kb-alone -l 15 --section $k $f.mp3 || echo "--section $k: exit $?"; done
    decode "$kb-one/$f  Section 1.mp3" > one$kb.raw
    decode $f.mp3 > ffmpeg$kb.raw
    for d in j1 j2 alone; do
        for k in 1 2 3; do decode "$kb-$d/$f  Section $k.mp3"; done > $d$kb.raw
    done
    python3 - $kb <<'EOF'
import array, math, sys
kb = sys.argv[1]
def load(name):
    a = array.array("h"); a.frombytes(open(name, "rb").read()); return a
rate = 44100
one, clean, ff, src = load("one%s.raw" % kb), load("clean.raw"), load("ffmpeg%s.raw" % kb), load("src.raw")
frames = lambda a: len(a) // 2
ms = lambda n: 1000.0 * n / rate
print("%s KB: decoded length (frames): one piece %d, clean source cut %d, ffmpeg of the damaged file %d, "
      "ffmpeg of the clean file %d" % (kb, frames(one), frames(clean), frames(ff), frames(src)))
print("%s KB: one piece vs ffmpeg: %+d frames (%+.1f ms); the damage changes the length by %+d frames (%+.1f ms) "
      "(ffmpeg: %+d)" % (kb, frames(one) - frames(ff), ms(frames(one) - frames(ff)), frames(one) - frames(clean),
                         ms(frames(one) - frames(clean)), frames(ff) - frames(src)))
for d in ("j1", "j2", "alone"):
    a = load(d + kb + ".raw")
    print("%s KB: sections %-5s laid end to end: %d frames, %+d against the one piece (%+.1f ms)"
          % (kb, d, frames(a), frames(a) - frames(one), ms(frames(a) - frames(one))))
# Level around the damage (40 % of 40 s): the stretch against the music before and after it.
def stats(a, start, end):
    s = a[2 * int(start * rate): 2 * int(end * rate)]
    if not s: return (0.0, 0.0)
    return (max(abs(x) for x in s) / 32768.0, math.sqrt(sum(x * x for x in s) / len(s)) / 32768.0)
at = 16.0
for who, a in (("snipwell", one), ("ffmpeg", ff)):
    for name, (lo, hi) in (("music before", (at - 2, at - 0.1)), ("damaged stretch", (at - 0.1, at + 0.1)),
                           ("music after", (at + 0.2, at + 2.1))):
        p, r = stats(a, lo, hi)
        print("%s KB: %-8s %-16s %6.2f-%6.2f s: peak %.3f, RMS %.3f" % (kb, who, name, lo, hi, p, r))
EOF
done

"$cli" -q -o warm -l 1 --no-tags -j 1 src.mp3 >/dev/null 2>&1 || true
for f in src tagged; do
    for tags in --tags --no-tags; do
        for j in 1 2; do
            start=$(date +%s.%N)
            "$cli" -q -o "t$f$j$tags" -l 1 $tags -j $j $f.mp3 || echo "$f $tags -j $j: exit $?"
            end=$(date +%s.%N)
            echo "$f.mp3 ($(stat -c %s $f.mp3) bytes), 40 sections, $tags, -j $j: $(echo "$end - $start" | bc) s"
        done
    done
done
/usr/bin/time -f "%e s, peak RSS %M KB" -o tiny.time "$cli" -q -o ttiny -l 1 --tags -j 2 tiny.mp3 ||
    echo "tiny: exit $?"
echo "tiny.mp3 ($(stat -c %s tiny.mp3) bytes, a tag of 1.2 million frames), 40 sections, --tags, -j 2: $(cat tiny.time)"

# 3. A source saved by a tag editor during the cut: a 480 KB cover prepended, the new file
#    renamed over the source (or, second, written in place), 3 s into a -j 2 run of 30 s
#    sections of a 10-minute file. Against an undisturbed run: sections made, and how many of
#    them equal its sections byte for byte.
sox -n -r 44100 -c 2 long.wav synth 600 sine 200-2000 sine 300-3000 tremolo 3 40 gain -6
lame --quiet -b 128 long.wav long.mp3
python3 - <<'PY'
data = open("long.mp3", "rb").read()
n = 480 * 1024
size = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
open("saved.mp3", "wb").write(b"ID3\x03\x00\x00" + size + b"\x00" * n + data)
PY
mkdir calm-source && cp long.mp3 calm-source/victim.mp3
"$cli" -q -o calm -j 2 -l 30 calm-source/victim.mp3 || true
for how in renamed in-place; do
    cp long.mp3 "victim.mp3"
    "$cli" -q -o "$how" -j 2 -l 30 victim.mp3 > "$how.log" 2>&1 &
    pid=$!
    sleep 3
    if [ $how = renamed ]; then cp saved.mp3 victim.new && mv victim.new victim.mp3; else cat saved.mp3 > victim.mp3; fi
    status=0
    wait $pid || status=$?
    made=$(ls "$how" | wc -l)
    same=0
    for f in calm/*; do
        g="$how/$(basename "$f")"
        [ -f "$g" ] && cmp -s "$f" "$g" && same=$((same + 1))
    done
    echo "$how during the run: exit $status, $made sections made, $same of $(ls calm | wc -l) equal to the undisturbed run's; $(grep -c . "$how.log") log lines: $(head -c 300 "$how.log" | tr '\n' '|')"
done
