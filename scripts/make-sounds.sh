#!/bin/sh
# Generates the program's thirteen sounds into assets/ with sox. The files are
# committed; run this again only to change them. Each is a short mono 16-bit
# 22050 Hz WAV, distinct in pitch and rhythm.
set -eu
cd "$(dirname "$0")/../assets"

rate=22050
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One file made by sox effects alone: sound FILE EFFECT...
sound() {
    sox -R -D -n -r "$rate" -c 1 -b 16 "$@"
}
# Two or three notes in a row: synth with a sequence of tones, then a short fade.
notes() {
    name=$1
    shift
    parts=""
    i=0
    for tone in "$@"; do
        i=$((i + 1))
        # shellcheck disable=SC2086
        sound "$work/$i.wav" synth $tone fade q 0.01 -0 0.03 vol 0.5
        parts="$parts $work/$i.wav"
    done
    # shellcheck disable=SC2086
    sox -R -D $parts "$name"
    rm -f $parts
}

notes welcome.wav                      "0.15 sine 523" "0.15 sine 659" "0.25 sine 784"
notes goodbye.wav                      "0.15 sine 784" "0.15 sine 659" "0.25 sine 523"
notes statusonline.wav                 "0.12 sine 880" "0.18 sine 1175"
notes statusawaitingachallenge.wav     "0.12 triangle 587" "0.12 triangle 740" "0.18 triangle 880"
notes statusplayinginamatch.wav        "0.15 triangle 440" "0.25 triangle 660"
sound initializinggame.wav             synth 0.6 sine 300-900 fade q 0.02 -0 0.1 vol 0.5
notes check.wav                        "0.1 square 988" "0.1 square 988"
notes checkmate.wav                    "0.15 square 659" "0.15 square 523" "0.35 square 392"
notes youropponentisincheck.wav        "0.1 triangle 1319" "0.1 triangle 1319" "0.1 triangle 1568"
notes stalemate.wav                    "0.2 sine 440" "0.3 sine 440"
sound yourmove.wav                     synth 0.2 pluck 698 fade q 0.005 -0 0.05 vol 0.6
notes online.wav                       "0.1 sine 1047" "0.15 sine 1397"
sound message.wav                      synth 0.15 sine 1760 fade q 0.005 -0 0.05 vol 0.5
