# Recipes of the bare elementary-stream files, sourced by make_corpus.sh
# (which defines recipe, derived and the shared sources).  These files are
# recognised and described only with the extended detection switched on.

# --- Video elementary streams ---------------------------------------------
# Two seconds at 25 frames per second: 50 pictures, a true length of 2 s.
es_cif2="testsrc2=size=352x288:rate=25:duration=2"
es_sd2="testsrc2=size=720x576:rate=25:duration=2"
es_x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -bitexact)
# H.264 with VUI timing (x264 always writes it: 25 frames per second).
recipe es_h264_vui.h264 -f lavfi -i "$es_cif2" "${es_x264[@]}" -f h264
# The same stream with the VUI timing removed from its parameter sets: no
# rate is stated (players assume 25 frames per second).
derived es_h264_no_timing.h264 es_h264_vui.h264 strip_h264_timing.py
# Interlaced H.264: macroblock-adaptive frame/field coding, top field first.
recipe es_h264_interlaced.h264 -f lavfi -i "$es_sd2" "${es_x264[@]}" \
  -x264-params interlaced=1:tff=1 -f h264
recipe es_mpeg1.m1v -f lavfi -i "$es_cif2" -c:v mpeg1video -bitexact -f mpeg1video
recipe es_mpeg2_progressive.m2v -f lavfi -i "$es_sd2" -c:v mpeg2video -bitexact -f mpeg2video
recipe es_mpeg2_interlaced.m2v -f lavfi -i "$es_sd2" -c:v mpeg2video -bitexact \
  -flags +ilme+ildct -top 1 -f mpeg2video
recipe es_mpeg4_progressive.m4v -f lavfi -i "$es_cif2" -c:v mpeg4 -bitexact -f m4v
recipe es_mpeg4_interlaced.m4v -f lavfi -i "$es_sd2" -c:v mpeg4 -bitexact \
  -flags +ilme+ildct -top 1 -f m4v

# --- Audio elementary streams ---------------------------------------------
# Three seconds of a tone: a true length of 3 s (the encoders add their
# priming samples, MP3 1105 + 529, AAC 1024, at most one frame more).
es_tone44="sine=frequency=440:sample_rate=44100:duration=3"
es_tone48="sine=frequency=1000:sample_rate=48000:duration=3"
es_tone8="sine=frequency=440:sample_rate=8000:duration=3"
es_tone51="aevalsrc=sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(60*2*PI*t)|sin(700*2*PI*t)|sin(800*2*PI*t):s=48000:c=5.1:d=3"
es_lame=(-c:a libmp3lame -id3v2_version 0)
# Constant bit rate: the encoder's "Info" frame gives the frame count.
recipe es_mp3_cbr.mp3 -f lavfi -i "$es_tone44" -ac 2 "${es_lame[@]}" -b:a 128k -f mp3
# Variable bit rate with a Xing header, and without one (frames counted).
recipe es_mp3_vbr_xing.mp3 -f lavfi -i "$es_tone44" -ac 2 "${es_lame[@]}" -q:a 2 -f mp3
recipe es_mp3_vbr_noxing.mp3 -f lavfi -i "$es_tone44" -ac 2 "${es_lame[@]}" -q:a 2 \
  -write_xing 0 -f mp3
# An ID3v2.3 tag at the head and an ID3v1 tag at the tail.
recipe es_mp3_id3.mp3 -f lavfi -i "$es_tone44" -ac 2 -c:a libmp3lame -b:a 128k \
  -id3v2_version 3 -write_id3v1 1 -metadata title="Tone" -metadata artist="Corpus" -f mp3
# MPEG-2.5 (8 kHz), Layer III, single channel, no Xing header.
recipe es_mp3_8k_mpeg25.mp3 -f lavfi -i "$es_tone8" -ac 1 "${es_lame[@]}" -b:a 16k \
  -write_xing 0 -f mp3
recipe es_mp2_48k_stereo.mp2 -f lavfi -i "$es_tone48" -ac 2 -c:a mp2 -b:a 192k -f mp2
recipe es_ac3_51.ac3 -f lavfi -i "$es_tone51" -ac 6 -channel_layout 5.1 -c:a ac3 -b:a 384k -f ac3
recipe es_ac3_stereo.ac3 -f lavfi -i "$es_tone48" -ac 2 -c:a ac3 -b:a 192k -f ac3
recipe es_dts_51.dts -f lavfi -i "$es_tone51" -c:a dca -strict -2 -f dts
recipe es_aac_lc.aac -f lavfi -i "$es_tone44" -ac 2 -c:a aac -b:a 128k -f adts
# No HE-AAC file: Debian's ffmpeg has no HE-AAC encoder, and an ADTS header
# cannot say HE-AAC (its 2-bit profile field stops at object type 4; SBR in
# ADTS is signalled only inside the raw data), so rewriting header fields of
# an LC stream would make nothing but another LC stream.

# Files that must stay unrecognised.  ffprobe finds no stream in most of
# them, so their sidecar holds empty streams and format, written here.
es_unrecognised() {
  local name=$1
  local variant=$2
  local source=${3:-}
  local script="$here/make_unrecognised.py"
  local sources=()
  if [ -n "$source" ]; then
    if [ ! -s "$out/$source" ] || [ ! -f "$out/$source.recipe" ]; then
      echo "$0: $name needs $source, which is missing" >&2
      failed=$((failed + 1))
      return 0
    fi
    sources+=("$out/$source")
  fi
  local hash
  hash=$({
    printf '%s\n' "$layout_version" "$name" "$variant"
    if [ -n "$source" ]; then cat "$out/$source.recipe"; fi
    cat "$script"
  } | sha256sum | cut -d' ' -f1)
  if current "$name" "$hash"; then
    kept=$((kept + 1))
    return 0
  fi
  local tmp="$out/.tmp.$$.$name"
  rm -f "$tmp"
  if ! python3 "$script" "$variant" "$tmp" ${sources[@]+"${sources[@]}"} || [ ! -s "$tmp" ]; then
    echo "$0: make_unrecognised.py $variant failed for $name" >&2
    rm -f "$tmp"
    failed=$((failed + 1))
    return 0
  fi
  printf '{"streams": [], "format": {}}\n' >"$out/$name.ffprobe.json"
  mv -f "$tmp" "$out/$name"
  printf '%s\n' "$hash" >"$out/$name.recipe"
  made=$((made + 1))
}
es_unrecognised es_random.bin random
es_unrecognised es_text.txt text
es_unrecognised es_ff.bin ff
es_unrecognised es_one_frame.mp3 one_mp3_frame es_mp3_cbr.mp3
