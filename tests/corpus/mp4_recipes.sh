# Recipes of the MP4 and QuickTime corpus files, sourced by make_corpus.sh (which defines
# recipe, derived, scripted and the shared sources).
#
# ffmpeg's mp4 and mov muxers put the media data first and the movie box at
# the end unless -movflags +faststart moves it to the front, so every plain
# recipe below is a media-data-first file.  What ffmpeg does not write
# (64-bit sizes, "co64", version-1 times, camera user data, HE-AAC, AMR, cut
# and broken files) comes from make_mp4_variants.py.

mp4_qvga="testsrc2=size=320x240:rate=25:duration=1"
mp4_cif="testsrc2=size=352x288:rate=25:duration=1"
mp4_cif_2s="testsrc2=size=352x288:rate=25:duration=2"
mp4_qcif15="testsrc2=size=176x144:rate=15:duration=1"
mp4_small="testsrc2=size=160x120:rate=25:duration=1"
mp4_tone44="sine=frequency=440:sample_rate=44100:duration=1"
mp4_tone44_2s="sine=frequency=440:sample_rate=44100:duration=2"
mp4_tone48="sine=frequency=1000:sample_rate=48000:duration=1"
mp4_tone24="sine=frequency=440:sample_rate=24000:duration=1"
mp4_tone22="sine=frequency=440:sample_rate=22050:duration=1"
mp4_tone11="sine=frequency=440:sample_rate=11025:duration=1"
mp4_x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -bitexact)
mp4_aac=(-c:a aac -b:a 128k)
mp4_mp3=(-c:a libmp3lame -b:a 128k)
mp4_interlaced=(-flags +ildct+ilme)

# --- H.264 ------------------------------------------------------------------
recipe mp4_h264_aac_lc.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone44" \
  "${mp4_x264[@]}" -ac 2 "${mp4_aac[@]}" -f mp4
recipe mp4_h264_aac_faststart.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone44" \
  "${mp4_x264[@]}" -ac 2 "${mp4_aac[@]}" -movflags +faststart -f mp4
# MBAFF, bottom field first; x264 puts its user-data SEI before the first
# slice.
recipe mp4_h264_bff_sei.mp4 -f lavfi -i "$mp4_cif" -f lavfi -i "$mp4_tone44" \
  "${mp4_x264[@]}" -x264-params interlaced=1:bff=1 -ac 2 "${mp4_aac[@]}" -f mp4
# 352x288 with 16:11 pels: a 16:9 picture.
recipe mp4_h264_sar_16x11.mp4 -f lavfi -i "$mp4_cif" -f lavfi -i "$mp4_tone44" \
  -vf setsar=16/11 "${mp4_x264[@]}" -ac 2 "${mp4_aac[@]}" -f mp4
# Two video tracks: the component describes the last one (352x288 MBAFF
# bottom field first), ffprobe lists the first (320x240 progressive) first.
recipe mp4_h264_two_video_tracks.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_cif" \
  -f lavfi -i "$mp4_tone44" -map 0:v -map 1:v -map 2:a "${mp4_x264[@]}" \
  -x264-params:v:1 interlaced=1:bff=1 -ac 2 "${mp4_aac[@]}" -f mp4
# The AAC-LC source of the HE-AAC file below (24 kHz core).
recipe mp4_h264_aac_24k.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone24" \
  "${mp4_x264[@]}" -ac 2 -c:a aac -b:a 48k -f mp4
# MPEG-1 Layer II audio ("mp4a", object type indication 0x6B).
recipe mp4_h264_mp2.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone48" \
  "${mp4_x264[@]}" -ac 2 -c:a mp2 -b:a 192k -f mp4
# Audio only: AAC Main profile (object type 1) in an .m4a file.
recipe mp4_aac_main.m4a -f lavfi -i "$mp4_tone44" -ac 2 -c:a aac -profile:a aac_main -b:a 128k \
  -f mp4
# MP3 at 24 kHz: "mp4a" with object type indication 0x69 (ISO/IEC 13818-3).
recipe mp4_h264_mp3_24k_mono.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone24" \
  "${mp4_x264[@]}" -ac 1 -c:a libmp3lame -b:a 32k -f mp4

# --- MPEG-4 Part 2 with MP3 ---------------------------------------------------
recipe mp4_mpeg4_mp3.mp4 -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone44" \
  -c:v mpeg4 -bitexact -ac 2 "${mp4_mp3[@]}" -f mp4
recipe mp4_mpeg4_tff_mp3.mp4 -f lavfi -i "$mp4_cif" -f lavfi -i "$mp4_tone44" \
  -c:v mpeg4 -bitexact "${mp4_interlaced[@]}" -top 1 -ac 2 "${mp4_mp3[@]}" -f mp4
recipe mp4_mpeg4_bff_mp3_mono.mp4 -f lavfi -i "$mp4_cif" -f lavfi -i "$mp4_tone44" \
  -c:v mpeg4 -bitexact "${mp4_interlaced[@]}" -top 0 -ac 1 -c:a libmp3lame -b:a 64k -f mp4

# --- 3GP and QuickTime --------------------------------------------------------
recipe 3gp_h263_aac.3gp -f lavfi -i "$mp4_qcif15" -f lavfi -i "$mp4_tone22" \
  -c:v h263 -bitexact -ac 1 -c:a aac -b:a 32k -f 3gp
recipe mov_cinepak_twos.mov -f lavfi -i "$mp4_small" -f lavfi -i "$mp4_tone22" \
  -c:v cinepak -ac 2 -c:a pcm_s16be -f mov
recipe mov_mjpeg_sowt.mov -f lavfi -i "$mp4_small" -f lavfi -i "$mp4_tone44" \
  -c:v mjpeg -bitexact -ac 2 -c:a pcm_s16le -f mov
recipe mov_raw_u8.mov -f lavfi -i "$mp4_tone11" -ac 1 -c:a pcm_u8 -f mov
# Mono MP3 as a ".mp3" sound entry, beside H.264 video.
recipe mov_h264_mp3_mono.mov -f lavfi -i "$mp4_qvga" -f lavfi -i "$mp4_tone44" \
  "${mp4_x264[@]}" -ac 1 -c:a libmp3lame -b:a 64k -f mov

# --- Fragmented files ---------------------------------------------------------
# Empty movie tables, one fragment per second (a key frame every 25 frames).
# Without default_base_moof ffmpeg writes an explicit base data offset in
# every "tfhd"; with it, offsets count from the fragment's "moof".
mp4_frag=(-movflags frag_keyframe+empty_moov)
mp4_frag_dbm=(-movflags frag_keyframe+empty_moov+default_base_moof)
recipe mp4_frag_h264_aac.mp4 -f lavfi -i "$mp4_cif_2s" -f lavfi -i "$mp4_tone44_2s" \
  "${mp4_x264[@]}" -g 25 -ac 2 "${mp4_aac[@]}" "${mp4_frag[@]}" -f mp4
recipe mp4_frag_dbm_h264_aac.mp4 -f lavfi -i "$mp4_cif_2s" -f lavfi -i "$mp4_tone44_2s" \
  "${mp4_x264[@]}" -g 25 -ac 2 "${mp4_aac[@]}" "${mp4_frag_dbm[@]}" -f mp4
recipe mp4_frag_h264_mp3.mp4 -f lavfi -i "$mp4_cif_2s" -f lavfi -i "$mp4_tone44_2s" \
  "${mp4_x264[@]}" -g 25 -ac 2 "${mp4_mp3[@]}" "${mp4_frag[@]}" -f mp4
recipe mp4_frag_dbm_h264_mp3_mono.mp4 -f lavfi -i "$mp4_cif_2s" -f lavfi -i "$mp4_tone44_2s" \
  "${mp4_x264[@]}" -g 25 -ac 1 -c:a libmp3lame -b:a 64k "${mp4_frag_dbm[@]}" -f mp4
recipe mp4_frag_dbm_h264_bff.mp4 -f lavfi -i "$mp4_cif_2s" -f lavfi -i "$mp4_tone44_2s" \
  "${mp4_x264[@]}" -g 25 -x264-params interlaced=1:bff=1 -ac 2 "${mp4_aac[@]}" \
  "${mp4_frag_dbm[@]}" -f mp4

# --- Made by make_mp4_variants.py ---------------------------------------------
# The camera thumbnail: a JPEG without JFIF segment (no sample aspect), so
# that it begins with the start-of-image and quantisation-table markers.
recipe camera_thumbnail.jpg -f lavfi -i "testsrc2=size=160x120:rate=25" -frames:v 1 \
  -vf setsar=0 -c:v mjpeg -bitexact -f mjpeg
scripted mp4_h264_he_aac.mp4 make_mp4_variants.py he_aac mp4_h264_aac_24k.mp4
scripted 3gp_h263_amr_nb.3gp make_mp4_variants.py amr_nb
scripted mp4_large_sizes.mp4 make_mp4_variants.py large_sizes mp4_h264_aac_faststart.mp4
scripted mp4_co64.mp4 make_mp4_variants.py co64 mp4_h264_aac_faststart.mp4
scripted mp4_v1_times.mp4 make_mp4_variants.py v1_times mp4_h264_aac_lc.mp4
scripted camera_olym_thmb.mp4 make_mp4_variants.py camera_olym mp4_h264_aac_lc.mp4 \
  camera_thumbnail.jpg
scripted camera_inf_tags.mp4 make_mp4_variants.py camera_inf mp4_h264_aac_faststart.mp4 \
  camera_thumbnail.jpg
scripted mp4_phone_boxes.mp4 make_mp4_variants.py phone mp4_h264_aac_lc.mp4
scripted mp4_mdat_size0.mp4 make_mp4_variants.py mdat_size0 mp4_h264_aac_faststart.mp4
scripted mp4_trailing_byte.mp4 make_mp4_variants.py trailing_byte mp4_h264_aac_lc.mp4
scripted mp4_no_mdat.mp4 make_mp4_variants.py no_mdat mp4_h264_aac_faststart.mp4
scripted mp4_overrun.mp4 make_mp4_variants.py overrun mp4_h264_aac_faststart.mp4
scripted mp4_child_overrun.mp4 make_mp4_variants.py child_overrun mp4_h264_aac_faststart.mp4
