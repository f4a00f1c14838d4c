#!/bin/sh
# Makes one of the bundled sound effects: synthesised with sox, encoded with FFmpeg's AAC encoder into
# an M4A file. Every sound is our own, made from plain tones and noise, free of any third party's rights.
#
#   make-sound.sh <name> <output.m4a>
set -eu
name="$1"
out="$2"
work="$out.work"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
syn() { sox -q -n -r 48000 -c 1 -b 24 "$@"; }

case "$name" in
pon) # a soft, short bell-like blip
    syn "$work/a.wav" synth 0.22 sine 880 sine 1760 remix 1v0.8,2v0.2 fade q 0.004 0.22 0.19 ;;
confirm) # two rising notes
    syn "$work/1.wav" synth 0.11 sine 660 fade q 0.004 0.11 0.02
    syn "$work/2.wav" synth 0.24 sine 990 fade q 0.004 0.24 0.18
    sox -q "$work/1.wav" "$work/2.wav" "$work/a.wav" ;;
select) # a short high tick
    syn "$work/a.wav" synth 0.07 sine 1320 fade q 0.003 0.07 0.05 ;;
click) # a dry click of filtered noise
    syn "$work/a.wav" synth 0.03 whitenoise gain -6 highpass 2500 fade q 0.001 0.03 0.025 ;;
chime) # three bell tones, one after another, ringing out
    syn "$work/1.wav" synth 1.4 sine 1047 fade q 0.005 1.4 1.3
    syn "$work/2.wav" synth 1.2 sine 1319 fade q 0.005 1.2 1.1 pad 0.18
    syn "$work/3.wav" synth 1.0 sine 1568 fade q 0.005 1.0 0.9 pad 0.4
    sox -q -m "$work/1.wav" "$work/2.wav" "$work/3.wav" "$work/a.wav" ;;
question) # a rising glide, like a voice asking
    syn "$work/a.wav" synth 0.38 sine 420-840 fade q 0.01 0.38 0.12 ;;
gong) # a low gong with inharmonic partials and a long decay
    syn "$work/a.wav" synth 2.8 sine 98 sine 196 sine 277 sine 415 remix 1v0.5,2v0.25,3v0.15,4v0.1 \
        fade q 0.01 2.8 2.7 ;;
error) # two low buzzes
    syn "$work/1.wav" synth 0.14 square 220 gain -12 lowpass 1800 fade q 0.004 0.14 0.03 pad 0 0.05
    syn "$work/2.wav" synth 0.2 square 175 gain -12 lowpass 1800 fade q 0.004 0.2 0.08
    sox -q "$work/1.wav" "$work/2.wav" "$work/a.wav" ;;
whoosh_up) # rushing air that rises
    syn "$work/a.wav" synth 0.6 pinknoise synth 0.6 sine amod 250-2500 bandpass 1200 3q \
        fade q 0.25 0.6 0.3 ;;
whoosh_down) # rushing air that falls
    syn "$work/a.wav" synth 0.6 pinknoise synth 0.6 sine amod 2500-250 bandpass 1200 3q \
        fade q 0.25 0.6 0.3 ;;
*)
    echo "unknown sound: $name" >&2
    exit 2 ;;
esac

# Peaks at -3 dBFS, a little silence after the end, then AAC at 128 kb/s in M4A (written whole, then moved).
sox -q "$work/a.wav" "$work/b.wav" norm -3 pad 0 0.05
ffmpeg -nostdin -loglevel error -y -i "$work/b.wav" -c:a aac -b:a 128k -ar 48000 -ac 1 \
    -metadata title="$name" -f mp4 "$work/c.m4a"
mv -f "$work/c.m4a" "$out"
