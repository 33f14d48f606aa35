# Recipes of the HEVC (H.265) corpus files, sourced by make_corpus.sh (which
# defines recipe, derived and the shared sources).  These files are described
# only with the extended detection switched on.

# One second at 25 frames per second: 25 pictures, a true length of 1 s.
hevc_cif1="testsrc2=size=352x288:rate=25:duration=1"
hevc_sd1="testsrc2=size=720x576:rate=25:duration=1"
hevc_tone1="sine=frequency=1000:sample_rate=48000:duration=1"
# A size that is no multiple of the coding block: the conformance window
# crops it (350x286 coded as 352x288), with the sample aspect 12:11.
hevc_cropped1="testsrc2=size=350x286:rate=25:duration=1,setsar=12/11"
# An aspect no table entry names: the extended sample aspect 5:4.
hevc_extsar1="testsrc2=size=352x288:rate=25:duration=1,setsar=5/4"
hevc_x265=(-c:v libx265 -preset ultrafast -x265-params log-level=error)
hevc_main=("${hevc_x265[@]}" -pix_fmt yuv420p)
hevc_main10=("${hevc_x265[@]}" -pix_fmt yuv420p10le)
hevc_rext=("${hevc_x265[@]}" -pix_fmt yuv444p)
# Field coding: every picture a field (field_seq_flag), top field first,
# with pic_struct in a picture-timing SEI message before each picture.
hevc_fields=(-c:v libx265 -preset ultrafast -pix_fmt yuv420p
  -x265-params log-level=error:interlace=tff)
hevc_fields_bff=(-c:v libx265 -preset ultrafast -pix_fmt yuv420p
  -x265-params log-level=error:interlace=bff)

# --- Bare Annex B byte streams ---------------------------------------------
recipe hevc_main.hevc -f lavfi -i "$hevc_cif1" "${hevc_main[@]}" -f hevc
recipe hevc_main10.h265 -f lavfi -i "$hevc_cif1" "${hevc_main10[@]}" -f hevc
recipe hevc_rext444.hevc -f lavfi -i "$hevc_cif1" "${hevc_rext[@]}" -f hevc
recipe hevc_fields_tff.hevc -f lavfi -i "$hevc_sd1" "${hevc_fields[@]}" -f hevc
recipe hevc_cropped_sar.hevc -f lavfi -i "$hevc_cropped1" "${hevc_main[@]}" -f hevc

# --- Transport streams (stream_type 0x24) ----------------------------------
recipe hevc_main_aac.ts -f lavfi -i "$hevc_cif1" -f lavfi -i "$hevc_tone1" "${hevc_main[@]}" \
  -ac 2 -c:a aac -b:a 128k -f mpegts
recipe hevc_main10.m2ts -f lavfi -i "$hevc_cif1" "${hevc_main10[@]}" -mpegts_m2ts_mode 1 -f mpegts
recipe hevc_fields_tff.ts -f lavfi -i "$hevc_sd1" "${hevc_fields[@]}" -f mpegts
recipe hevc_fields_bff.ts -f lavfi -i "$hevc_sd1" "${hevc_fields_bff[@]}" -f mpegts

# --- MP4 and QuickTime ("hev1" and "hvc1" with "hvcC") -----------------------
recipe hevc_hev1_aac.mp4 -f lavfi -i "$hevc_cif1" -f lavfi -i "$hevc_tone1" "${hevc_main[@]}" \
  -tag:v hev1 -ac 2 -c:a aac -b:a 128k -f mp4
recipe hevc_hvc1_main10.mp4 -f lavfi -i "$hevc_cif1" "${hevc_main10[@]}" -tag:v hvc1 -f mp4
recipe hevc_hvc1.mov -f lavfi -i "$hevc_cif1" "${hevc_main[@]}" -tag:v hvc1 -f mov
recipe hevc_fields_tff.mp4 -f lavfi -i "$hevc_sd1" "${hevc_fields[@]}" -tag:v hvc1 -f mp4
recipe hevc_extsar.mp4 -f lavfi -i "$hevc_extsar1" "${hevc_main[@]}" -tag:v hvc1 -f mp4

# ffprobe's programs of the HEVC transport streams, as for the others.
for hevc_ts in "$out"/hevc_*.ts "$out"/hevc_*.m2ts; do
  [ -s "$hevc_ts" ] || continue
  if [ ! -s "$hevc_ts.programs.json" ] || [ "$hevc_ts" -nt "$hevc_ts.programs.json" ]; then
    if "$ffprobe" -v error -show_programs -of json "$hevc_ts" >"$hevc_ts.programs.json.tmp.$$"; then
      mv -f "$hevc_ts.programs.json.tmp.$$" "$hevc_ts.programs.json"
    else
      rm -f "$hevc_ts.programs.json.tmp.$$"
      echo "$0: ffprobe failed on the programs of $hevc_ts" >&2
      failed=$((failed + 1))
    fi
  fi
done
