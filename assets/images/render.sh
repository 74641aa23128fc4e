#!/bin/sh
# Renders the PNGs in this folder and the tray icons in ../icon from their SVG sources.
# The renders are committed, so this runs only after an SVG changed. Needs rsvg-convert
# (Debian librsvg2-bin; set RSVG to use another copy) and ImageMagick's convert for the ICO files.
set -eu
cd "$(dirname "$0")"
RSVG=${RSVG:-rsvg-convert}
CONVERT=${CONVERT:-convert}

# name width height: most pictures are drawn at twice the size they are shown at, so they stay
# sharp on high-density displays; the repeated tiles stay at their natural size.
while read -r name w h; do
  "$RSVG" -w "$w" -h "$h" "$name.svg" -o "$name.png"
done <<'TABLE'
splash_logo 256 256
user 200 200
profile 240 240
lang 300 300
location 300 300
slider_ico_1 480 480
slider_ico_2 480 480
slider_ico_3 480 480
on 400 400
off 400 400
con_location 96 96
dis_location 96 96
king 96 96
time 96 96
menu 96 96
auto 96 96
attention 160 160
half 64 64
xray 64 64
sing 64 64
free 64 64
vip 64 64
telegram 160 160
whatsapp 160 160
instagram 160 160
email 160 160
dot_white_pattern 24 24
dot_pattern 24 24
dotted_bg 720 640
top_pattern 720 160
bottom_pattern 720 160
pattern_s 240 216
TABLE

# Tray icons: one PNG per size packed into a multi-size ICO, plus a 256 px PNG.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for icon in app_icon app_icon_active; do
  for s in 16 20 24 32 40 48 64 256; do
    "$RSVG" -w "$s" -h "$s" "../icon/$icon.svg" -o "$tmp/$icon-$s.png"
  done
  cp "$tmp/$icon-256.png" "../icon/$icon.png"
  "$CONVERT" "$tmp/$icon-16.png" "$tmp/$icon-20.png" "$tmp/$icon-24.png" "$tmp/$icon-32.png" \
    "$tmp/$icon-40.png" "$tmp/$icon-48.png" "$tmp/$icon-64.png" "$tmp/$icon-256.png" "../icon/$icon.ico"
done
