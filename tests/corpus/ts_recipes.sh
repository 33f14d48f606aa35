# Recipes of the transport-stream corpus files, sourced by make_corpus.sh (which defines
# recipe, derived and the shared sources).

# --- ffmpeg-made transport streams (188-, 192- and 204-byte packets) --------
# One or two seconds of the shared test pictures and tones.  The files with
# stream types no ffmpeg option writes are rewritten copies (ts_rewrite.py
# says how each is made).  Beside every file the programs of ffprobe's view
# are kept as NAME.programs.json (made below), the reference for the
# programs and PIDs the tool lists.
ts_h264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -bitexact)
ts_out=(-f mpegts)
m2ts_out=(-mpegts_m2ts_mode 1 -f mpegts)
ts_tone1="sine=frequency=1000:sample_rate=48000:duration=1"
ts_tone1_51="aevalsrc=sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(60*2*PI*t)|sin(700*2*PI*t)|sin(800*2*PI*t):s=48000:c=5.1:d=1"
ts_cif1="testsrc2=size=352x288:rate=25:duration=1"
ts_sd1="testsrc2=size=720x576:rate=25:duration=1"
ts_gop12=(-c:v mpeg2video -bitexact -g 12 -bf 2)
recipe ts_h264_aac.ts -f lavfi -i "$cif" -f lavfi -i "$tone" "${ts_h264[@]}" \
  -ac 2 -c:a aac -b:a 128k "${ts_out[@]}"
recipe ts_h264_aac_latm.ts -f lavfi -i "$cif" -f lavfi -i "$tone" "${ts_h264[@]}" \
  -ac 2 -c:a aac -b:a 128k -mpegts_flags latm "${ts_out[@]}"
recipe ts_h264_ac3_51.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1_51" "${ts_h264[@]}" \
  -c:a ac3 -b:a 448k "${ts_out[@]}"
recipe ts_h264_truehd.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -ac 2 -c:a truehd -strict -2 "${ts_out[@]}"
recipe ts_h264_dts_stereo.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -ac 2 -c:a dca -strict -2 "${ts_out[@]}"
recipe ts_h264_dts_51.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1_51" "${ts_h264[@]}" \
  -c:a dca -strict -2 "${ts_out[@]}"
# AC-3 as DVB carries it: stream_type 0x06 with a registration ("AC-3") and
# an AC-3 descriptor.
recipe ts_h264_ac3_system_b.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -ac 2 -c:a ac3 -b:a 192k -mpegts_flags system_b "${ts_out[@]}"
# 192-byte units (a 4-byte arrival time stamp before every packet), as
# camcorders and Blu-ray discs write them.
recipe m2ts_h264_lpcm.m2ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -ac 2 -c:a pcm_bluray "${m2ts_out[@]}"
recipe m2ts_h264_ac3.m2ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -ac 2 -c:a ac3 -b:a 192k "${m2ts_out[@]}"
# Two programs: H.264 + AAC and MPEG-2 + MP2.
recipe ts_two_programs.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" \
  -f lavfi -i "$ts_sd1" -f lavfi -i "$ts_tone1" \
  -map 0:v -map 1:a -map 2:v -map 3:a -c:v:0 libx264 -preset veryfast -pix_fmt yuv420p \
  -c:v:1 mpeg2video -bitexact -ac 2 -c:a:0 aac -b:a:0 128k -c:a:1 mp2 -b:a:1 192k \
  -program program_num=1:title=first:st=0:st=1 -program program_num=2:title=second:st=2:st=3 \
  "${ts_out[@]}"
# Interlaced H.264 (MBAFF), top and bottom field first.
recipe ts_h264_tff.ts -f lavfi -i "$ts_sd1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -x264-params interlaced=1:tff=1 -ac 2 -c:a mp2 -b:a 192k "${ts_out[@]}"
recipe ts_h264_bff.ts -f lavfi -i "$ts_sd1" -f lavfi -i "$ts_tone1" "${ts_h264[@]}" \
  -x264-params interlaced=1:bff=1 -ac 2 -c:a mp2 -b:a 192k "${ts_out[@]}"
# MPEG-2 in 12-picture GOPs, the source of the cut copy; and at a constant
# mux rate, so that null packets fill the gaps (the source of the copy with
# a PCR-only PID).
recipe ts_mpeg2_gop12.ts -f lavfi -i "$cif" -f lavfi -i "$tone" "${ts_gop12[@]}" \
  -ac 2 -c:a mp2 -b:a 192k "${ts_out[@]}"
recipe ts_mpeg2_cbr.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone1" "${ts_gop12[@]}" \
  -ac 2 -c:a mp2 -b:a 192k -muxrate 3000000 "${ts_out[@]}"
# Broadcast shapes: interlaced MPEG-2 (1080i with AC-3, SD bottom field
# first) and MPEG-1 video with MP3 (stream_type 0x02 without a sequence
# extension, MPEG audio Layer III).
ts_hd1080i="testsrc2=size=1920x1080:rate=30000/1001:duration=0.5"
ts_tone44="sine=frequency=440:sample_rate=44100:duration=1"
recipe ts_mpeg2_1080i_ac3.ts -f lavfi -i "$ts_hd1080i" -f lavfi -i "$ts_tone1" \
  -c:v mpeg2video -bitexact -b:v 8M -flags +ildct+ilme -top 1 -aspect 16:9 \
  -ac 2 -c:a ac3 -b:a 192k "${ts_out[@]}"
recipe ts_mpeg2_sd_bff.ts -f lavfi -i "$ts_sd1" -f lavfi -i "$ts_tone1" \
  -c:v mpeg2video -bitexact -flags +ildct+ilme -top 0 -ac 2 -c:a mp2 -b:a 192k "${ts_out[@]}"
recipe ts_mpeg1_mp3.ts -f lavfi -i "$ts_cif1" -f lavfi -i "$ts_tone44" \
  -c:v mpeg1video -bitexact -b:v 1500k -ac 2 -c:a libmp3lame -b:a 128k "${ts_out[@]}"

# --- Rewritten copies (ts_rewrite.py) ---------------------------------------
derived ts204_h264_ac3.ts ts_h264_ac3_51.ts ts_rewrite.py
derived ts_mpeg2_cut_mid_packet.ts ts_mpeg2_gop12.ts ts_rewrite.py
derived ts_pcr_pid_null_packets.ts ts_mpeg2_cbr.ts ts_rewrite.py
derived ts_h264_mvc.ts ts_h264_aac.ts ts_rewrite.py
derived ts_pmt_two_packets.ts ts_h264_aac.ts ts_rewrite.py
derived ts_dts_0x85_reg.ts ts_h264_dts_51.ts ts_rewrite.py
derived ts_dts_0x85_noreg.ts ts_h264_dts_51.ts ts_rewrite.py
derived ts_dts_0x86_reg.ts ts_h264_dts_51.ts ts_rewrite.py
derived ts_dts_0x86_noreg.ts ts_h264_dts_51.ts ts_rewrite.py
derived ts_dts_0xa2_reg.ts ts_h264_dts_51.ts ts_rewrite.py
derived ts_dts_0xa2_noreg.ts ts_h264_dts_51.ts ts_rewrite.py

# ffprobe's programs of every transport stream, made again whenever the
# file is newer than its programs sidecar.
for ts_file in "$out"/*.ts "$out"/*.m2ts; do
  [ -s "$ts_file" ] || continue
  if [ ! -s "$ts_file.programs.json" ] || [ "$ts_file" -nt "$ts_file.programs.json" ]; then
    if "$ffprobe" -v error -show_programs -of json "$ts_file" >"$ts_file.programs.json.tmp.$$"; then
      mv -f "$ts_file.programs.json.tmp.$$" "$ts_file.programs.json"
    else
      rm -f "$ts_file.programs.json.tmp.$$"
      echo "$0: ffprobe failed on the programs of $ts_file" >&2
      failed=$((failed + 1))
    fi
  fi
done

# --- 130-byte transport -------------------------------------------------------
# No tool writes the satellite transport of 130-byte packets: make_transport130.py
# assembles it from the MPEG-2 video given here and the MPEG audio and AC-3
# files of the same directory (mp2_48k_stereo.mp2, ac3_48k_stereo.ac3, made
# above), with the channel map, auxiliary clock packets and a content-advisory
# descriptor.  The HD copy is larger than one 520000-byte scan.  ffprobe
# takes these files for MPEG program streams (it finds the audio only); its
# sidecar is kept as for every file but describes that reading.
derived transport130_sd.dss mpeg2_sd_25_progressive.m2v make_transport130.py
derived transport130_hd.dss mpeg2_hd_1080_25.m2v make_transport130.py
