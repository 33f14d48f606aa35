# Recipes of program streams in the shapes users have them, sourced by
# make_corpus.sh (which defines recipe, scripted and the shared sources):
# recordings cut at an arbitrary byte, ffmpeg's own output with several PES
# packets per pack, audio that starts late, MPEG-2 video in an MPEG-1 system
# stream and MPEG-4 Part 2 video at 25 and 30 frames per second.
#
# Noise makes frame data that holds sync-word look-alikes, as real sound
# does; a sine tone codes into bytes that rarely do.
noise8="anoisesrc=sample_rate=48000:amplitude=1:seed=7:duration=8"
noise20="anoisesrc=sample_rate=48000:amplitude=1:seed=7:duration=20"
cif8="testsrc2=size=352x288:rate=25:duration=8"
sd8="testsrc2=size=720x576:rate=25:duration=8"
sd20="testsrc2=size=720x576:rate=25:duration=20"
# Sources of the cut files: MPEG-1, MPEG-2 and DVD program streams.
recipe ps_user_mpeg1_long.mpg -f lavfi -i "$cif8" -f lavfi -i "$noise8" \
  -c:v mpeg1video -bitexact -b:v 1500k -ac 2 -c:a mp2 -b:a 384k -muxrate 4000000 -f mpeg
recipe ps_user_mpeg2_long.mpg -f lavfi -i "$sd8" -f lavfi -i "$noise8" -ac 2 \
  -c:v mpeg2video -bitexact -c:a mp2 -b:a 384k -f vob
recipe ps_user_dvd_long.vob -f lavfi -i "$sd20" -f lavfi -i "$noise20" "${dvd[@]}" -b:v 1M
# Cut at an odd byte inside an audio packet whose successor holds a false
# sync word before its first frame, and inside a GOP.
scripted ps_user_mpeg1_cut_audio.mpg cut_program_stream.py audio ps_user_mpeg1_long.mpg
scripted ps_user_mpeg1_cut_gop.mpg cut_program_stream.py gop ps_user_mpeg1_long.mpg
scripted ps_user_mpeg2_cut_audio.mpg cut_program_stream.py audio ps_user_mpeg2_long.mpg
scripted ps_user_mpeg2_cut_gop.mpg cut_program_stream.py gop ps_user_mpeg2_long.mpg
scripted ps_user_dvd_cut_audio.vob cut_program_stream.py audio ps_user_dvd_long.vob
scripted ps_user_dvd_cut_gop.vob cut_program_stream.py gop ps_user_dvd_long.vob
# Several PES packets per pack: ffmpeg's MPEG-1 system muxer writes a pack
# header only every so many packets, more of them the smaller -packetsize
# is; its VOB muxer writes one packet per pack, so the VOB copy merges four
# packs into one.
recipe ps_user_mpeg1_many_pes.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" \
  -c:v mpeg1video -bitexact -b:v 1500k -ac 2 "${mp2a[@]}" -packetsize 512 -f mpeg
derived ps_user_vob_many_pes.vob timing_vob_mp2_5s.vob merge_packs.py
# Audio that starts after more than 1 MB of video: finely quantised video
# and the audio 1.5 seconds late (the first audio packet lies at 1.2 MB).
recipe ps_user_mpeg1_late_audio.mpg -f lavfi -i "testsrc2=size=720x576:rate=25:duration=3" \
  -itsoffset 1.5 -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=1.5" \
  -c:v mpeg1video -bitexact -q:v 1 -qmin 1 -ac 2 "${mp2a[@]}" -muxrate 20000000 -f mpeg
# MPEG-2 video in an MPEG-1 system stream: progressive and interlaced top
# field first.
recipe ps_user_mpeg2_video_mpeg1_system.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  -c:v mpeg2video -bitexact -ac 2 "${mp2a[@]}" -muxrate 10000000 -f mpeg
recipe ps_user_mpeg2_video_mpeg1_system_tff.mpg -f lavfi -i "$sd25" -f lavfi -i "$tone1" \
  "${interlaced[@]}" -top 1 -c:v mpeg2video -bitexact -ac 2 "${mp2a[@]}" -muxrate 10000000 \
  -f mpeg
# MPEG-4 Part 2 video (fixed_vop_rate 0) at 25 and 30 frames per second.
recipe ps_user_mpeg4_25.mpg -f lavfi -i "$cif" -f lavfi -i "$tone" \
  -c:v mpeg4 -bitexact -ac 2 "${mp2a[@]}" -f vob
recipe ps_user_mpeg4_30.mpg -f lavfi -i "testsrc2=size=352x288:rate=30:duration=2" \
  -f lavfi -i "$tone" -c:v mpeg4 -bitexact -ac 2 "${mp2a[@]}" -f vob
# A single pack header followed by megabytes of packets: the DVD source
# above with every later pack and system header left out.
derived ps_user_single_pack.vob ps_user_dvd_long.vob single_pack_header.py
