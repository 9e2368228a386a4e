#!/usr/bin/env bash
# The README's scale-out recipe, run on this machine: GNU parallel spreads the sections that
# `snipwell-cli --plan` lists over two ssh logins, whose ssh is a stand-in that runs the
# command here. The pieces together must equal a whole local run, byte for byte.
#
# usage: scale_out_test.sh SNIPWELL-CLI
set -euo pipefail
cli=$(realpath "$1")
for tool in parallel lame sox; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh)"; exit 1; }
done
work=$(mktemp -d /tmp/snipwell-scale-out.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"

# Two sources: one to be resampled (48 kHz), one with a length that leaves a short last section
# and a name with a tab and a backslash, which the plan writes escaped.
b=$'b c\tx\\y'
sox -n -r 48000 -c 2 -b 16 a.wav synth 70 sine 220 sine 330 tremolo 3 40
sox -n -r 44100 -c 1 -b 16 b.wav synth 100 pinknoise vol 0.3 lowpass 3000
lame --quiet -b 128 a.wav a.mp3
lame --quiet -b 96 b.wav "$b.mp3"

"$cli" -q -o "$work/whole" -l 30 a.mp3 "$b.mp3"

# The stand-in for ssh: "ssh HOST -- COMMAND" runs COMMAND here and notes HOST. Like sshd, it
# gives the command a login shell in SHELL: parallel's remote worker runs the job with $SHELL and
# silently runs nothing when it is unset (as it is under a bare CI environment).
cat > ssh <<'STANDIN'
#!/bin/sh
while [ $# -gt 0 ]; do case $1 in -l|-p|-o) shift 2 ;; -*) shift ;; *) break ;; esac; done
host=$1; shift
[ "${1:-}" = "--" ] && shift
echo "$host" >> "$HOSTS_LOG"
SHELL=/bin/sh exec sh -c "$*"
STANDIN
chmod +x ssh
export HOSTS_LOG="$work/hosts"

"$cli" --plan -l 30 "$work/a.mp3" "$work/$b.mp3" > plan.tsv
[ "$(wc -l < plan.tsv)" -eq 7 ] || { echo "plan:"; cat plan.tsv; exit 1; }   # 3 + 4 sections
# As the README has it: printf %b undoes the plan's escapes (the x keeps a trailing line break).
parallel --will-cite --colsep '\t' --ssh "$work/ssh" -S 1/node1,1/node2 \
    "f=\$(printf '%bx' {1}); '$cli' -q -o '$work/pieces' -l 30 --section {2} \"\${f%x}\"" < plan.tsv

diff -r whole pieces
[ "$(ls whole | wc -l)" -eq 7 ]
[ "$(sort -u hosts | wc -l)" -eq 2 ] || { echo "not both hosts were used:"; cat hosts; exit 1; }
echo "scale-out recipe: 7 pieces on 2 hosts equal the whole run"
