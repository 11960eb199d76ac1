#!/bin/sh
# Renders host/icons/icon.png (256 x 256, RGBA) from tools/icon/icon.svg.
# Needs Debian's imagemagick. Run from anywhere: sh tools/icon/build_icon.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../host/icons/icon.png"
# -background none keeps the corners outside the rounded square transparent;
# -density 96 renders the SVG at its own pixel size.
convert -density 96 -background none "$here/icon.svg" \
  -resize 256x256 -define png:color-type=6 -strip "PNG32:$out"
identify "$out"
