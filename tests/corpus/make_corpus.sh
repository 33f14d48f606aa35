#!/usr/bin/env bash
# Builds the media corpus of the whole-file tests into the directory given.
#
# Every file comes from one recipe: a name and the ffmpeg arguments that make
# it from lavfi test sources.  Files are cached: a file is made again only
# when it is missing or empty, or when its recipe (or the ffmpeg version)
# changed, which NAME.recipe records as a hash.  Each file is written under a
# temporary name and renamed when complete, so an interrupted run never
# leaves half a file.  Beside every file, NAME.ffprobe.json holds ffprobe's
# view of its streams and format, the reference the tests compare with.
#
# To add a file, add one `recipe NAME ARGS...` line below; ARGS are ffmpeg's
# input and output options (everything but the output path).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"

ffmpeg=${FFMPEG:-ffmpeg}
ffprobe=${FFPROBE:-ffprobe}
for tool in "$ffmpeg" "$ffprobe"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool not found" >&2
    exit 1
  fi
done

# Bumped when the way files are made changes outside the recipes.
layout_version=1
ffmpeg_version=$("$ffmpeg" -version | head -n 1)

# Options every encode shares: quiet and never prompting; one encoder thread
# and bit-exact output (after the recipe's own output options) so that a
# rebuild gives the same bytes.
global=(-nostdin -y -loglevel error)
output=(-threads 1 -fflags +bitexact)

made=0
kept=0
failed=0

recipe() {
  local name=$1
  shift
  local file="$out/$name"
  local stamp="$out/$name.recipe"
  local probe="$out/$name.ffprobe.json"
  local hash
  hash=$(printf '%s\n' "$layout_version" "$ffmpeg_version" "$name" "$@" | sha256sum | cut -d' ' -f1)

  if [ -s "$file" ] && [ -s "$probe" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ]; then
    kept=$((kept + 1))
    return 0
  fi

  # The temporary name keeps the extension: some muxers look at it.
  local tmp="$out/.tmp.$$.$name"
  rm -f "$tmp" "$tmp.json"
  if ! "$ffmpeg" "${global[@]}" "$@" "${output[@]}" "$tmp"; then
    echo "$0: ffmpeg failed for $name" >&2
    rm -f "$tmp"
    failed=$((failed + 1))
    return 0
  fi
  if [ ! -s "$tmp" ]; then
    echo "$0: ffmpeg wrote nothing for $name" >&2
    rm -f "$tmp"
    failed=$((failed + 1))
    return 0
  fi
  if ! "$ffprobe" -v error -show_streams -show_format -of json "$tmp" >"$tmp.json"; then
    echo "$0: ffprobe failed for $name" >&2
    rm -f "$tmp" "$tmp.json"
    failed=$((failed + 1))
    return 0
  fi
  # ffprobe names the file it read; give it the final name.
  sed -i "s|\"filename\": \"[^\"]*\"|\"filename\": \"$file\"|" "$tmp.json"
  mv -f "$tmp" "$file"
  mv -f "$tmp.json" "$probe"
  printf '%s\n' "$hash" >"$stamp"
  made=$((made + 1))
}

# Sources: moving test pictures and tones, short and small.
cif="testsrc2=size=352x288:rate=25:duration=2"
sd25="testsrc2=size=720x576:rate=25:duration=1"
sd2997="testsrc=size=720x480:rate=30000/1001:duration=1"
sd23976="testsrc=size=720x480:rate=24000/1001:duration=1"
tone="sine=frequency=1000:sample_rate=48000:duration=2"
tone44="sine=frequency=440:sample_rate=44100:duration=2"
# Six different tones, one per channel of a 5.1 layout.
tone51="aevalsrc=sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(60*2*PI*t)|sin(700*2*PI*t)|sin(800*2*PI*t):s=48000:c=5.1:d=2"

# Custom MPEG-2 quantiser matrices (64 values each, in raster order); the
# intra DC entry must stay 8.
intra_matrix=$(seq 0 63 | awk '{ printf "%s%d", (NR > 1 ? "," : ""), ($1 == 0 ? 8 : 10 + $1) }')
inter_matrix=$(seq 0 63 | awk '{ printf "%s%d", (NR > 1 ? "," : ""), 16 + int($1 / 2) }')

mpeg1=(-c:v mpeg1video -bitexact -f mpeg1video)
mpeg2=(-c:v mpeg2video -bitexact -f mpeg2video)
interlaced=(-flags +ildct+ilme)
x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -bitexact -f h264)

# --- MPEG-1 and MPEG-2 video elementary streams ---------------------------
recipe mpeg1_cif_25.m1v -f lavfi -i "$cif" "${mpeg1[@]}"
recipe mpeg2_sd_25_progressive.m2v -f lavfi -i "$sd25" "${mpeg2[@]}"
recipe mpeg2_sd_25_tff.m2v -f lavfi -i "$sd25" "${interlaced[@]}" -top 1 "${mpeg2[@]}"
recipe mpeg2_sd_25_bff.m2v -f lavfi -i "$sd25" "${interlaced[@]}" -top 0 "${mpeg2[@]}"
recipe mpeg2_sd_25_qmatrix.m2v -f lavfi -i "$sd25" \
  -intra_matrix "$intra_matrix" -inter_matrix "$inter_matrix" "${mpeg2[@]}"
recipe mpeg2_sd_25_16x9.m2v -f lavfi -i "$sd25" -aspect 16:9 "${mpeg2[@]}"
recipe mpeg2_ntsc_2997.m2v -f lavfi -i "$sd2997" -aspect 4:3 "${mpeg2[@]}"
recipe mpeg2_ntsc_23976.m2v -f lavfi -i "$sd23976" -aspect 16:9 "${mpeg2[@]}"

# --- H.264 Annex B byte streams -------------------------------------------
recipe h264_cif_high.h264 -f lavfi -i "$cif" "${x264[@]}"
recipe h264_sd_mbaff_tff.h264 -f lavfi -i "$sd25" \
  -x264-params interlaced=1:tff=1 "${x264[@]}"
recipe h264_sd_mbaff_bff.h264 -f lavfi -i "$sd25" \
  -x264-params interlaced=1:bff=1 "${x264[@]}"
recipe h264_cif_sar_2997.h264 -f lavfi -i "testsrc2=size=352x288:rate=30000/1001:duration=1" \
  -vf setsar=16/11 "${x264[@]}"
recipe h264_cif_cqm_jvt.h264 -f lavfi -i "$cif" -profile:v high -x264-params cqm=jvt "${x264[@]}"
recipe h264_cif_baseline.h264 -f lavfi -i "$cif" -profile:v baseline "${x264[@]}"

# --- Audio elementary streams ---------------------------------------------
recipe mp2_48k_stereo.mp2 -f lavfi -i "$tone" -ac 2 -c:a mp2 -b:a 192k -f mp2
recipe mp2_44k_mono.mp2 -f lavfi -i "$tone44" -ac 1 -c:a mp2 -b:a 128k -f mp2
recipe mp3_44k_stereo.mp3 -f lavfi -i "$tone44" -ac 2 -c:a libmp3lame -b:a 128k \
  -id3v2_version 0 -write_xing 0 -f mp3
recipe ac3_48k_stereo.ac3 -f lavfi -i "$tone" -ac 2 -c:a ac3 -b:a 192k -f ac3
recipe ac3_48k_51.ac3 -f lavfi -i "$tone51" -ac 6 -channel_layout 5.1 -c:a ac3 -b:a 448k -f ac3
recipe dts_48k_51.dts -f lavfi -i "$tone51" -c:a dca -strict -2 -f dts
recipe aac_48k_stereo.aac -f lavfi -i "$tone" -ac 2 -c:a aac -b:a 128k -f adts
recipe lpcm_dvd_48k_stereo.vob -f lavfi -i "testsrc2=size=720x576:rate=25:duration=1" \
  -f lavfi -i "$tone" -c:v mpeg2video -bitexact -ac 2 -c:a pcm_dvd -f dvd
recipe truehd_48k_stereo.thd -f lavfi -i "$tone" -ac 2 -c:a truehd -strict -2 -f truehd
recipe mlp_48k_stereo.mlp -f lavfi -i "$tone" -ac 2 -c:a mlp -strict -2 -f mlp

echo "corpus in $out: $made made, $kept kept, $failed failed"
if [ "$failed" -ne 0 ]; then
  exit 1
fi
