# Recipes of the E-AC-3 files and of AC-3 in MP4 and QuickTime, sourced by
# make_corpus.sh (which defines recipe and scripted).  These streams are
# described only with the extended detection switched on.

# 1.5 seconds of tones at 48 kHz: 47 syncframes of 1536 samples.
eac3_tone="sine=frequency=1000:sample_rate=48000:duration=1.5"
eac3_tone2="sine=frequency=300:sample_rate=48000:duration=1.5"
eac3_tone44="sine=frequency=440:sample_rate=44100:duration=1.5"
eac3_tone51="aevalsrc=sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(60*2*PI*t)|sin(700*2*PI*t)|sin(800*2*PI*t):s=48000:c=5.1:d=1.5"
eac3_cif="testsrc2=size=352x288:rate=25:duration=1.5"
eac3_h264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -bitexact)

# --- Bare E-AC-3 streams ----------------------------------------------------
recipe eac3_stereo.ec3 -f lavfi -i "$eac3_tone" -ac 2 -c:a eac3 -b:a 192k -f eac3
recipe eac3_51.ec3 -f lavfi -i "$eac3_tone51" -c:a eac3 -b:a 384k -f eac3
recipe eac3_44k_mono.eac3 -f lavfi -i "$eac3_tone44" -ac 1 -c:a eac3 -b:a 96k -f eac3
# The second stream of the 7.1 files (their dependent substream).
recipe eac3_stereo_extra.ec3 -f lavfi -i "$eac3_tone2" -ac 2 -c:a eac3 -b:a 128k -f eac3
# 7.1 and 7.1(wide-side): the 5.1 stream with a dependent substream that
# adds the rear surround pair or the front centre pair (make_eac3_streams.py).
scripted eac3_71.ec3 make_eac3_streams.py 71 eac3_51.ec3 eac3_stereo_extra.ec3
scripted eac3_71wide.ec3 make_eac3_streams.py 71wide eac3_51.ec3 eac3_stereo_extra.ec3
# 7.1 as an AC-3 5.1 core with an E-AC-3 dependent substream (as tools that
# extract the E-AC-3 of discs write it).
recipe eac3_core_main.ac3 -f lavfi -i "$eac3_tone51" -c:a ac3 -b:a 448k -f ac3
scripted eac3_71_ac3core.eac3 make_eac3_streams.py 71core eac3_core_main.ac3 \
  eac3_stereo_extra.ec3

# --- Transport streams --------------------------------------------------------
# Each with H.264 video, as broadcasts have it.  ffmpeg's muxer writes stream
# type 0x87 (ATSC) by default and 0x06 with the enhanced AC-3 descriptor 0x7A
# (DVB) with system_b; both with an "EAC3" registration descriptor.
recipe ts_h264_eac3_51_atsc.ts -f lavfi -i "$eac3_cif" -f lavfi -i "$eac3_tone51" \
  "${eac3_h264[@]}" -c:a eac3 -b:a 384k -f mpegts
recipe ts_h264_eac3_stereo_dvb.ts -f lavfi -i "$eac3_cif" -f lavfi -i "$eac3_tone" \
  "${eac3_h264[@]}" -ac 2 -c:a eac3 -b:a 192k -mpegts_flags system_b -f mpegts
scripted ts_h264_eac3_71_atsc.ts make_eac3_streams.py ts eac3_71.ec3
scripted ts_h264_eac3_71_dvb.ts make_eac3_streams.py ts-dvb eac3_71.ec3
# 192-byte packets: ffmpeg's muxer writes them with the Blu-ray stream type
# 0x84, so these are the 188-byte files with a time stamp before each packet.
scripted m2ts_h264_eac3_51_atsc.m2ts make_eac3_streams.py m2ts ts_h264_eac3_51_atsc.ts
scripted m2ts_h264_eac3_stereo_dvb.m2ts make_eac3_streams.py m2ts ts_h264_eac3_stereo_dvb.ts
scripted m2ts_h264_eac3_71_dvb.m2ts make_eac3_streams.py m2ts ts_h264_eac3_71_dvb.ts

# --- MP4 and QuickTime: "ec-3" with "dec3", "ac-3" with "dac3" -----------------
recipe mp4_eac3_stereo.mp4 -f lavfi -i "$eac3_tone" -ac 2 -c:a eac3 -b:a 192k -f mp4
recipe mp4_h264_eac3_51.mp4 -f lavfi -i "$eac3_cif" -f lavfi -i "$eac3_tone51" \
  "${eac3_h264[@]}" -c:a eac3 -b:a 384k -f mp4
recipe mov_eac3_51.mov -f lavfi -i "$eac3_tone51" -c:a eac3 -b:a 384k -f mov
recipe mp4_ac3_51.mp4 -f lavfi -i "$eac3_tone51" -c:a ac3 -b:a 448k -f mp4
recipe mp4_h264_ac3_stereo.mp4 -f lavfi -i "$eac3_cif" -f lavfi -i "$eac3_tone" \
  "${eac3_h264[@]}" -ac 2 -c:a ac3 -b:a 192k -f mp4
recipe mov_ac3_stereo.mov -f lavfi -i "$eac3_tone" -ac 2 -c:a ac3 -b:a 192k -f mov
scripted mp4_eac3_71.mp4 make_eac3_streams.py mp4 eac3_71.ec3
scripted mov_eac3_71.mov make_eac3_streams.py mov eac3_71.ec3
