#!/usr/bin/env bash
# Makes assets/nopic.gif, the picture shown for a player without a photo
# (129 x 137 pixels, the size of the photo boxes). Needs ImageMagick; the build
# does not: the file is kept in assets/.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
im=convert
for candidate in magick convert /usr/bin/convert; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -version 2>/dev/null | grep -q ImageMagick; then
    im=$candidate
    break
  fi
done
"$im" -size 129x137 gradient:'#e1e4eb'-'#b4bac8' \
  -fill '#787f91' -draw 'circle 64,52 64,30' \
  -draw 'ellipse 64,137 42,40 180,360' \
  -fill '#464b5a' -font "$font" -pointsize 11 -gravity north -annotate +0+6 'No Picture' \
  -colors 64 assets/nopic.gif
echo "wrote assets/nopic.gif"
