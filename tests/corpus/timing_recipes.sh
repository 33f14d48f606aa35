# Recipes of the files that exercise duration measurement, sourced by
# make_corpus.sh (which defines recipe, derived and the shared sources).
# Each is a few seconds long, so that the time stamps span more than the
# one second below which the measurement falls back to a byte-rate estimate.
cif3="testsrc2=size=352x288:rate=25:duration=3"
tone3="sine=frequency=1000:sample_rate=48000:duration=3"
tone3_24="sine=frequency=440:sample_rate=24000:duration=3"
cif5="testsrc2=size=352x288:rate=25:duration=5"
tone5="sine=frequency=1000:sample_rate=48000:duration=5"
# The 33-bit 90 kHz clock wraps after 95443.7177 s: a file that starts just
# before the wrap (it wraps 0.7 s in) and one that wraps 0.5 s before its end.
recipe timing_pts_wrap_start.mpg -f lavfi -i "$cif3" -f lavfi -i "$tone3" \
  -ac 2 -output_ts_offset 95443.0 "${ps2[@]}"
recipe timing_pts_wrap_end.mpg -f lavfi -i "$cif3" -f lavfi -i "$tone3" \
  -ac 2 -output_ts_offset 95441.2 "${ps2[@]}"
# MP2 at 24 kHz (1152 samples are 48 ms, not 24 ms), video and audio-only.
recipe timing_mp2_24k.mpg -f lavfi -i "$cif3" -f lavfi -i "$tone3_24" \
  -ac 2 -c:v mpeg2video -bitexact -c:a mp2 -b:a 96k -f vob
recipe timing_mp2_24k_audio_only.mpg -f lavfi -i "$tone3_24" \
  -ac 2 -c:a mp2 -b:a 96k -f vob
# Five seconds of MP2 in a VOB: several audio frames in each packet, and a
# tail window that starts inside a frame.
recipe timing_vob_mp2_5s.vob -f lavfi -i "$cif5" -f lavfi -i "$tone5" -ac 2 "${ps2[@]}"
# Five seconds of white noise in MP2 at 384 kbit/s: its frames hold many
# bytes that look like frame headers (about 360 besides the 208 real ones).
noise5="anoisesrc=color=white:amplitude=1:sample_rate=48000:duration=5"
recipe timing_vob_noise_mp2_5s.vob -f lavfi -i "$cif5" -f lavfi -i "$noise5" -ac 2 \
  -c:v mpeg2video -bitexact -c:a mp2 -b:a 384k -f vob
# MP3 (joint stereo, whose mode extension changes from frame to frame).
recipe timing_mp3_joint_stereo.mpg -f lavfi -i "$cif3" -f lavfi -i "$tone3" \
  -ac 2 -c:v mpeg2video -bitexact -c:a libmp3lame -b:a 128k -joint_stereo 1 -f vob
# The same stream with every time stamp taken out of its packet headers.
derived timing_no_timestamps.mpg timing_vob_mp2_5s.vob strip_timestamps.py
