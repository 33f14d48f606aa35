#!/usr/bin/env bash
# Builds the media corpus of the whole-file tests into the directory given.
#
# Every file comes from one recipe: a name and the ffmpeg arguments that make
# it from lavfi test sources (or, for `derived` files, a script of this
# directory that rewrites another corpus file).  Files are cached: a file is made again only
# when it is missing or empty, or when its recipe (or the ffmpeg version)
# changed, which NAME.recipe records as a hash.  Each file is written under a
# temporary name and renamed when complete, so an interrupted run never
# leaves half a file.  Beside every file, NAME.ffprobe.json holds ffprobe's
# view of its streams and format, the reference the tests compare with.
#
# To add a file, add one `recipe NAME ARGS...` line below; ARGS are ffmpeg's
# input and output options (everything but the output path).  Recipes run
# in order, so a derived file comes after its source.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"

ffmpeg=${FFMPEG:-ffmpeg}
ffprobe=${FFPROBE:-ffprobe}
here=$(cd "$(dirname "$0")" && pwd)

for tool in "$ffmpeg" "$ffprobe" python3; do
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

# Runs ffprobe on the finished temporary file and moves file and sidecar to
# their names; the stamp is written last.  publish NAME TMP HASH.
publish() {
  local name=$1
  local tmp=$2
  local hash=$3
  local file="$out/$name"
  if [ ! -s "$tmp" ]; then
    echo "$0: nothing written for $name" >&2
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
  mv -f "$tmp.json" "$file.ffprobe.json"
  printf '%s\n' "$hash" >"$file.recipe"
  made=$((made + 1))
}

# True when NAME is present with its sidecar and was made by the recipe
# whose hash is given.
current() {
  local file="$out/$1"
  [ -s "$file" ] && [ -s "$file.ffprobe.json" ] && [ -f "$file.recipe" ] &&
    [ "$(cat "$file.recipe")" = "$2" ]
}

recipe() {
  local name=$1
  shift
  local hash
  hash=$(printf '%s\n' "$layout_version" "$ffmpeg_version" "$name" "$@" | sha256sum | cut -d' ' -f1)

  if current "$name" "$hash"; then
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
  publish "$name" "$tmp" "$hash"
}

# A file made from another corpus file by a script beside this one rather
# than by ffmpeg: `derived NAME SOURCE SCRIPT`, which runs
# `python3 SCRIPT SOURCE-PATH OUTPUT-PATH`.  It is made again when the
# source's recipe or the script changed.
derived() {
  local name=$1
  local source=$2
  local script="$here/$3"
  if [ ! -s "$out/$source" ] || [ ! -f "$out/$source.recipe" ]; then
    echo "$0: $name needs $source, which is missing" >&2
    failed=$((failed + 1))
    return 0
  fi
  local hash
  hash=$({
    printf '%s\n' "$layout_version" "$name" "$source"
    cat "$out/$source.recipe" "$script"
  } | sha256sum | cut -d' ' -f1)

  if current "$name" "$hash"; then
    kept=$((kept + 1))
    return 0
  fi

  local tmp="$out/.tmp.$$.$name"
  rm -f "$tmp" "$tmp.json"
  if ! python3 "$script" "$out/$source" "$tmp"; then
    echo "$0: $3 failed for $name" >&2
    rm -f "$tmp"
    failed=$((failed + 1))
    return 0
  fi
  publish "$name" "$tmp" "$hash"
}

# A file that a script beside this one makes from other corpus files, or
# from input it generates itself: `scripted NAME SCRIPT VARIANT [SOURCE...]`,
# which runs `python3 SCRIPT VARIANT OUTPUT-PATH [SOURCE-PATH...]` (the
# script may call ffmpeg, named by $FFMPEG).  It is made again when a
# source's recipe, the script or the ffmpeg version changed.
scripted() {
  local name=$1
  local script="$here/$2"
  local variant=$3
  shift 3
  local sources=()
  local recipes=()
  local source
  for source in "$@"; do
    if [ ! -s "$out/$source" ] || [ ! -f "$out/$source.recipe" ]; then
      echo "$0: $name needs $source, which is missing" >&2
      failed=$((failed + 1))
      return 0
    fi
    sources+=("$out/$source")
    recipes+=("$out/$source.recipe")
  done
  local hash
  hash=$({
    printf '%s\n' "$layout_version" "$ffmpeg_version" "$name" "$variant" "$@"
    cat ${recipes[@]+"${recipes[@]}"} "$script"
  } | sha256sum | cut -d' ' -f1)

  if current "$name" "$hash"; then
    kept=$((kept + 1))
    return 0
  fi

  local tmp="$out/.tmp.$$.$name"
  rm -f "$tmp" "$tmp.json"
  if ! FFMPEG="$ffmpeg" python3 "$script" "$variant" "$tmp" ${sources[@]+"${sources[@]}"}; then
    echo "$0: $script $variant failed for $name" >&2
    rm -f "$tmp"
    failed=$((failed + 1))
    return 0
  fi
  publish "$name" "$tmp" "$hash"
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

# --- Program streams -------------------------------------------------------
# Container detection tells these apart by their packs (ISO/IEC 11172-1 and
# ISO/IEC 13818-1 pack headers), the video CD rate and sector size, DVD
# navigation packets and the video coding; the stream parsers describe their
# video and audio.
tone1="sine=frequency=1000:sample_rate=48000:duration=1"
tone44m="sine=frequency=440:sample_rate=44100:duration=2"
ntsc_sif="testsrc2=size=352x240:rate=30000/1001:duration=2"
mp2a=(-c:a mp2 -b:a 192k)
# A plain MPEG-1 system stream; the mux rate is set well above the single
# speed CD rate so that it is not taken for a video CD.
recipe mpeg1_ps_cif_mp2.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" \
  -c:v mpeg1video -bitexact -b:v 1500k -ac 2 "${mp2a[@]}" -muxrate 4000000 -f mpeg
# Video CD: 352x288 or 352x240 MPEG-1 video, 44.1 kHz MPEG audio, 2324-byte
# packs at 1411200 bits per second.  A 4:3 picture gets the pel aspect codes
# of real discs (8, CCIR 601 625-line, and 12, 525-line); the square-pel
# one has video CD packs but not video CD video.
recipe vcd_pal.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" -ac 2 -aspect 4:3 -target pal-vcd
recipe vcd_ntsc.mpg -f lavfi -i "$ntsc_sif" -f lavfi -i "$tone" -ac 2 -aspect 4:3 -target ntsc-vcd
recipe vcd_pal_square.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" -ac 2 -target pal-vcd
# Super video CD: 480x576 MPEG-2 video in 2324-byte packs.
recipe svcd_pal.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" -ac 2 -target pal-svcd
# DVD-Video: 720x576 MPEG-2 video, 2048-byte packs and a navigation pack
# (presentation control and data search information in private stream 2)
# before every group of pictures; audio in private stream 1.
dvd=(-target pal-dvd -ac 2)
recipe dvd_pal_ac3.vob -f lavfi -i "$sd25" -f lavfi -i "$tone1" "${dvd[@]}"
recipe dvd_pal_lpcm.vob -f lavfi -i "$sd25" -f lavfi -i "$tone1" "${dvd[@]}" -c:a pcm_dvd
recipe dvd_pal_dts.vob -f lavfi -i "$sd25" -f lavfi -i "$tone1" "${dvd[@]}" \
  -c:a dca -b:a 768k -strict -2
# MPEG-2 program streams without navigation packs.
ps2=(-c:v mpeg2video -bitexact "${mp2a[@]}" -f vob)
recipe mpeg2_ps_two_audio.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" -f lavfi -i "$tone44m" \
  -map 0:v -map 1:a -map 2:a -ac:a:0 2 "${ps2[@]}"
recipe mpeg2_ps_sd_tff.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  "${interlaced[@]}" -top 1 -ac 2 "${ps2[@]}"
recipe mpeg2_ps_sd_bff.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  "${interlaced[@]}" -top 0 -ac 2 "${ps2[@]}"
recipe mpeg2_ps_audio_only.mpg -f lavfi -i "$tone" -ac 2 "${mp2a[@]}" -f vob
# MPEG-4 Part 2 video in an MPEG-2 program stream.
recipe mpeg4_ps_cif.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" \
  -c:v mpeg4 -bitexact -ac 2 "${mp2a[@]}" -f vob

# --- Wider coverage: the shapes real discs, recordings and rips take ------
# Sources of their own so that the recipes above keep their hashes.
tone1_51="aevalsrc=sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(60*2*PI*t)|sin(700*2*PI*t)|sin(800*2*PI*t):s=48000:c=5.1:d=1"
tone1_50="aevalsrc=sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(700*2*PI*t)|sin(800*2*PI*t):s=48000:c=5.0:d=1"
tone22="sine=frequency=440:sample_rate=22050:duration=1"
tone24="sine=frequency=440:sample_rate=24000:duration=1"
tone16="sine=frequency=440:sample_rate=16000:duration=1"
tone8="sine=frequency=440:sample_rate=8000:duration=1"
tone44s="sine=frequency=440:sample_rate=44100:duration=1"
tone32="sine=frequency=440:sample_rate=32000:duration=1"
tone96="sine=frequency=1000:sample_rate=96000:duration=1"
hd25="testsrc2=size=1920x1080:rate=25:duration=0.5"
hd2997="testsrc2=size=1920x1080:rate=30000/1001:duration=0.5"
hd720p="testsrc2=size=1280x720:rate=60000/1001:duration=0.5"
sd25_2s="testsrc2=size=720x576:rate=25:duration=2"
# DVD-Video as discs carry it: NTSC 720x480 at 29.97 with 16:9 pictures and
# AC-3 5.1, PAL 16:9, DTS 5.1 and 24-bit 5.1 LPCM.
recipe dvd_ntsc_ac3_51_16x9.vob -f lavfi -i "$sd2997" -f lavfi -i "$tone1_51" \
  -target ntsc-dvd -aspect 16:9 -ac 6 -c:a ac3 -b:a 448k
recipe dvd_pal_16x9.vob -f lavfi -i "$sd25" -f lavfi -i "$tone1" "${dvd[@]}" -aspect 16:9
recipe dvd_pal_dts_51.vob -f lavfi -i "$sd25" -f lavfi -i "$tone1_51" -target pal-dvd \
  -ac 6 -c:a dca -b:a 768k -strict -2
recipe dvd_pal_lpcm_24bit_51.vob -f lavfi -i "$sd25" -f lavfi -i "$tone1_51" -target pal-dvd \
  -c:a pcm_dvd -sample_fmt s32 -channel_layout "5.1(side)"
recipe dvd_pal_lpcm_96k_24bit.vob -f lavfi -i "$sd25" -f lavfi -i "$tone96" -target pal-dvd \
  -ac 2 -c:a pcm_dvd -sample_fmt s32 -ar 96000
# Two AC-3 tracks (stereo in substream 0x80, mono in 0x81): the parser
# describes the one met first.
recipe dvd_ntsc_two_ac3.vob -f lavfi -i "$sd2997" -f lavfi -i "$tone1" -f lavfi -i "$tone32" \
  -map 0:v -map 1:a -map 2:a -target ntsc-dvd -aspect 4:3 -ac:a:0 2 -ac:a:1 1 -ar 48000 \
  -c:a ac3 -b:a 192k
# MPEG-2 program streams: film rate interlaced coding, HD, the 4:2:2
# profile, custom quantiser matrices, MP3 and AC-3 audio, MPEG-1 video.
recipe mpeg2_ps_ntsc_23976_tff.mpg -f lavfi -i "$sd23976" -f lavfi -i "$tone1" \
  "${interlaced[@]}" -top 1 -aspect 16:9 -ac 2 "${ps2[@]}"
recipe mpeg2_ps_hd_1080i_ac3.mpg -f lavfi -i "$hd2997" -f lavfi -i "$tone44s" \
  "${interlaced[@]}" -top 1 -aspect 16:9 -c:v mpeg2video -bitexact -b:v 8M \
  -ac 2 -c:a ac3 -b:a 192k -f vob
recipe mpeg2_ps_720p_5994.mpg -f lavfi -i "$hd720p" -f lavfi -i "$tone1" -c:v mpeg2video \
  -bitexact -b:v 6M -ac 2 -c:a ac3 -b:a 192k -f vob
recipe mpeg2_ps_422.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" -profile:v 0 -pix_fmt yuv422p \
  -ac 2 "${ps2[@]}"
recipe mpeg2_ps_qmatrix.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  -intra_matrix "$intra_matrix" -inter_matrix "$inter_matrix" -ac 2 "${ps2[@]}"
# Small packs cut the first 140-byte sequence header (128-byte packs) or
# its sequence extension (200-byte packs) at a packet end; ffmpeg puts the
# PTS on the packet where the header begins, not on the one completing it.
recipe mpeg2_ps_qmatrix_pack128.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  -intra_matrix "$intra_matrix" -inter_matrix "$inter_matrix" -ac 2 -packetsize 128 "${ps2[@]}"
recipe mpeg2_ps_qmatrix_pack200.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  -intra_matrix "$intra_matrix" -inter_matrix "$inter_matrix" -ac 2 -packetsize 200 "${ps2[@]}"
recipe mpeg2_ps_mp3.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone44s" -c:v mpeg2video -bitexact \
  -ac 2 -c:a libmp3lame -b:a 128k -f vob
recipe mpeg2_ps_mpeg1_video.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" -c:v mpeg1video \
  -bitexact -b:v 4M -ac 2 "${mp2a[@]}" -f vob
# Long GOPs with two B pictures: the second group of pictures is open and
# its I picture has temporal_reference 2; the cut copy starts there, as a
# recording cut out of a broadcast does.
recipe mpeg2_ps_bframes.mpg -f lavfi -i "$sd25_2s" -f lavfi -i "$tone" -g 15 -bf 2 \
  -ac 2 "${ps2[@]}"
recipe mpeg2_ps_open_gop_cut.mpg -ss 0.7 -i "$out/mpeg2_ps_bframes.mpg" -c copy -f vob
# A sequence display extension in every sequence header; the derived copy
# (after the CD-XA files below) narrows its display width to 540 of 720.
recipe mpeg2_ps_seqdisp.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" -seq_disp_ext always \
  -aspect 4:3 -ac 2 "${ps2[@]}"
# MPEG-1 system stream with MP2 at 32 kHz mono (MPEG-1 video at 29.97).
recipe mpeg1_ps_ntsc_mp2_32k.mpg -f lavfi -i "$ntsc_sif" -f lavfi -i "$tone32" \
  -c:v mpeg1video -bitexact -b:v 1500k -ac 1 -c:a mp2 -b:a 96k -muxrate 4000000 -f mpeg
# MPEG-2 video elementary streams: HD, 4:2:2 profile, a sequence display
# extension with colour description.
recipe mpeg2_hd_1080_25.m2v -f lavfi -i "$hd25" -b:v 10M "${mpeg2[@]}"
recipe mpeg2_sd_25_422.m2v -f lavfi -i "$sd25" -profile:v 0 -pix_fmt yuv422p "${mpeg2[@]}"
recipe mpeg2_sd_25_seqdisp.m2v -f lavfi -i "$sd25" -seq_disp_ext always \
  -color_primaries bt470bg -color_trc iec61966-2-4 -colorspace bt470bg "${mpeg2[@]}"
recipe mpeg2_sd_25_bframes.m2v -f lavfi -i "$sd25" -g 12 -bf 2 "${mpeg2[@]}"
# MPEG audio at the lower sampling frequencies of ISO/IEC 13818-3 and
# MPEG-2.5 at 8 kHz, AC-3 at 44.1 and 32 kHz, mono and 3/2 without LFE.
recipe mp3_22k_stereo.mp3 -f lavfi -i "$tone22" -ac 2 -c:a libmp3lame -b:a 64k \
  -id3v2_version 0 -write_xing 0 -f mp3
recipe mp3_24k_mono.mp3 -f lavfi -i "$tone24" -ac 1 -c:a libmp3lame -b:a 48k \
  -id3v2_version 0 -write_xing 0 -f mp3
recipe mp3_16k_mono.mp3 -f lavfi -i "$tone16" -ac 1 -c:a libmp3lame -b:a 32k \
  -id3v2_version 0 -write_xing 0 -f mp3
recipe mp3_8k_mono.mp3 -f lavfi -i "$tone8" -ac 1 -c:a libmp3lame -b:a 16k \
  -id3v2_version 0 -write_xing 0 -f mp3
recipe mp2_24k_stereo.mp2 -f lavfi -i "$tone24" -ac 2 -c:a mp2 -b:a 96k -f mp2
recipe mp2_32k_stereo.mp2 -f lavfi -i "$tone32" -ac 2 -c:a mp2 -b:a 192k -f mp2
recipe ac3_44k_stereo.ac3 -f lavfi -i "$tone44s" -ac 2 -c:a ac3 -b:a 192k -f ac3
recipe ac3_32k_mono.ac3 -f lavfi -i "$tone32" -ac 1 -c:a ac3 -b:a 96k -f ac3
recipe ac3_48k_50.ac3 -f lavfi -i "$tone1_50" -c:a ac3 -b:a 384k -f ac3
recipe dts_44k_stereo.dts -f lavfi -i "$tone44s" -ac 2 -c:a dca -strict -2 -f dts

# --- CD-XA sector form of video CD tracks (made from the files above) ------
derived vcd_pal_cdxa.dat vcd_pal.mpg make_cdxa.py
derived svcd_pal_cdxa.dat svcd_pal.mpg make_cdxa.py

# --- A display size narrower than the coded size (made from the file above) -
derived mpeg2_ps_display_540.mpg mpeg2_ps_seqdisp.mpg set_display_size.py

# --- Other containers, for detection ---------------------------------------
recipe mpeg4_cif.m4v -f lavfi -i "$cif" -c:v mpeg4 -bitexact -f m4v
recipe h264_cif.mp4 -f lavfi -i "$cif" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -bitexact -f mp4
ts=(-c:v mpeg2video -bitexact -ac 2 "${mp2a[@]}" -f mpegts)
recipe mpeg2_cif.ts -f lavfi -i "$cif" -f lavfi -i "$tone" "${ts[@]}"
# 192-byte units: a 4-byte arrival time stamp before every packet.
recipe mpeg2_cif.m2ts -f lavfi -i "$cif" -f lavfi -i "$tone" "${ts[@]}" -mpegts_m2ts_mode 1

# --- MP4 and QuickTime files ----------------------------------------------
# shellcheck source=mp4_recipes.sh
source "$here/mp4_recipes.sh"

# --- Transport streams ------------------------------------------------------
# shellcheck source=ts_recipes.sh
source "$here/ts_recipes.sh"

# --- Files for duration measurement ----------------------------------------
# shellcheck source=timing_recipes.sh
source "$here/timing_recipes.sh"

# --- Program streams as users have them -----------------------------------
# shellcheck source=ps_user_recipes.sh
source "$here/ps_user_recipes.sh"

# --- Bare elementary streams -------------------------------------------------
# shellcheck source=es_recipes.sh
source "$here/es_recipes.sh"
source "$here/eac3_recipes.sh"  # shellcheck source=eac3_recipes.sh
source "$here/hevc_recipes.sh"

echo "corpus in $out: $made made, $kept kept, $failed failed"
if [ "$failed" -ne 0 ]; then
  exit 1
fi
