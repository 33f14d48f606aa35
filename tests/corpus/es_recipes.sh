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
