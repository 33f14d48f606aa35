#!/usr/bin/env bash
# Times mediainspect against ffprobe and mediainfo on the media corpus, in one
# run, and counts the bytes the component reads:
#   1. per file, one process per file: `mediainspect --json FILE` against
#      `ffprobe -v quiet -show_format -show_streams -of json FILE` and
#      `mediainfo --Output=JSON FILE` (hyperfine, RUNS runs per file after a
#      warm-up run; the median per file, then the median over the corpus);
#   2. batch: `mediainspect --json` given every file in one process against
#      `mediainfo --Output=JSON` given every file and a loop of ffprobe;
#   3. when the tool has --jobs: `--recursive DIR --jobs 1` against `--jobs 8`;
#   4. the tool's start-up: `mediainspect --help` and the smallest file;
#   5. the bytes that Open + GetDuration read per file (bench/bytes_read_bench)
#      against the file's size, on the corpus and on three large files (a
#      program stream, a transport stream and an MP4 file of 30-50 MB) made
#      here, in the build directory, not in the corpus.
# It prints the ratios and writes the same report to BUILD/compare-report.md.
#
# usage: bench/compare.sh [CORPUS_DIR]
#   CORPUS_DIR  default $MEDIAINSPECT_CORPUS_DIR, else build/corpus (made with
#               tests/corpus/make_corpus.sh when it holds no file)
#   RUNS=5      runs per file and tool (environment)
#   BUILD=build/compare  the release build directory it builds and times
# About 5 minutes on a 15-core machine; the files are read from the page
# cache after the warm-up runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh g++ cmake make ffmpeg hyperfine mediainfo python3 \
  libcli11-dev nlohmann-json3-dev libsqlite3-dev libbenchmark-dev

corpus=${1:-${MEDIAINSPECT_CORPUS_DIR:-$root/build/corpus}}
build=${BUILD:-$root/build/compare}
runs=${RUNS:-5}
mkdir -p "$build"
build=$(cd "$build" && pwd)

if ! compgen -G "$corpus/*.recipe" >/dev/null; then
  echo "== making the corpus in $corpus"
  bash tests/corpus/make_corpus.sh "$corpus"
fi
corpus=$(cd "$corpus" && pwd)

echo "== building the tool (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEDIAINSPECT_TESTS=OFF \
  -DMEDIAINSPECT_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target mediainspect mediainspect_com bytes_read_bench >/dev/null
tool=$build/tools/mediainspect/mediainspect
# The tool finds the component through a registry of its own here.
export MEDIAINSPECT_REGISTRY_ROOT=$build/registry
"$tool" register

# The corpus's media files: every NAME with a NAME.recipe beside it, copied
# into a directory of their own (for --recursive).  Every measurement below,
# of every tool, reads these copies: the same files, written the same way.
# (The page cache holds a file in larger pieces when it was written in large
# writes, as cp writes, than when a program wrote it piece by piece, and
# reading the first kind costs the system less: the batch form read the
# corpus files themselves up to 15 % slower than their copies.)
sources=()
for recipe in "$corpus"/*.recipe; do
  sources+=("${recipe%.recipe}")
done
media=$build/media
rm -rf "$media"
mkdir -p "$media"
cp "${sources[@]}" "$media"/
files=()
for source in "${sources[@]}"; do
  files+=("$media/$(basename "$source")")
done
list=$(IFS=,; echo "${files[*]}")
count=${#files[@]}

# Large files (made once; cheap encodes of a minute of test pictures at a
# high bit rate).
large=$build/large
mkdir -p "$large"
encode() {
  local out=$1; shift
  if [ ! -s "$large/$out" ]; then
    ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=352x288:rate=25 \
      -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 "$@" "$large/$out.tmp"
    mv "$large/$out.tmp" "$large/$out"
  fi
}
mpeg2=(-c:v mpeg2video -b:v 6M -minrate 6M -maxrate 6M -bufsize 1835k -g 12 -c:a mp2 -b:a 192k)
encode large_ps.vob "${mpeg2[@]}" -f vob
encode large_ts.ts "${mpeg2[@]}" -f mpegts
if [ ! -s "$large/large_mp4.mp4" ]; then
  ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset ultrafast \
    -qp 0 -c:a aac -b:a 128k -f mp4 "$large/large_mp4.mp4.tmp"
  mv "$large/large_mp4.mp4.tmp" "$large/large_mp4.mp4"
fi

out=$build/results
rm -rf "$out"
mkdir -p "$out"
# Some corpus files are refused on purpose (exit status 1): timed all the same.
hf=(hyperfine -N -i --style basic)
load_start=$(cut -d ' ' -f 1 /proc/loadavg)

echo "== per file: $count files, $runs runs each after a warm-up run"
"${hf[@]}" -w 1 -r "$runs" -L file "$list" --export-json "$out/per_file.json" \
  "$tool --json {file}" \
  "mediainfo --Output=JSON {file}" \
  "ffprobe -v quiet -show_format -show_streams -of json {file}" >"$out/per_file.log" 2>&1

echo "== batch: $count files in one process"
printf '%s\n' "${files[@]}" >"$out/files.txt"
cat >"$out/ffprobe_loop.sh" <<'EOF'
#!/usr/bin/env bash
while IFS= read -r f; do
  ffprobe -v quiet -show_format -show_streams -of json "$f" >/dev/null
done <"$1"
EOF
"${hf[@]}" -w 1 -r "$runs" --export-json "$out/batch_tool.json" \
  "$tool --json ${files[*]}" >"$out/batch.log" 2>&1
"${hf[@]}" -w 1 -r 3 --export-json "$out/batch_mediainfo.json" \
  "mediainfo --Output=JSON ${files[*]}" >>"$out/batch.log" 2>&1
"${hf[@]}" -r 2 --export-json "$out/batch_ffprobe.json" \
  "bash $out/ffprobe_loop.sh $out/files.txt" >>"$out/batch.log" 2>&1

if "$tool" --help 2>/dev/null | grep -q -- '--jobs'; then
  echo "== --recursive with --jobs 1 and --jobs 8"
  "${hf[@]}" -w 1 -r "$runs" --export-json "$out/jobs.json" \
    "$tool --json --recursive $media --jobs 1" \
    "$tool --json --recursive $media --jobs 8" >"$out/jobs.log" 2>&1
fi

echo "== start-up"
smallest=$(ls -S "${files[@]}" | tail -n 1)
"${hf[@]}" -w 5 -r 100 --export-json "$out/startup.json" \
  "$tool --help" "$tool --json $smallest" >"$out/startup.log" 2>&1

echo "== bytes read by Open + GetDuration"
"$build/bench/bytes_read_bench" "${files[@]}" >"$out/bytes_corpus.tsv" || true
bytes_status=0
"$build/bench/bytes_read_bench" "$large"/large_* >"$out/bytes_large.tsv" || bytes_status=$?

machine=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
memory=$(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
versions=$(
  echo "mediainspect $(git rev-parse --short HEAD 2>/dev/null || echo unknown)" \
    "$(git diff --quiet 2>/dev/null || echo '(with local changes)')"
  echo "$(ffprobe -version | head -n 1)"
  echo "mediainfo $(mediainfo --Version | sed -n 's/.*- v//p')"
  echo "$(hyperfine --version)"
  echo "$(g++ --version | head -n 1)"
)

python3 - "$out" "$corpus" "$count" "$runs" "$machine" "$memory" "$versions" "$load_start" \
  >"$build/compare-report.md" <<'EOF'
import json, os, statistics, sys, time
out, corpus, count, runs, machine, memory, versions, load_start = sys.argv[1:9]

def load(name):
    path = os.path.join(out, name)
    return json.load(open(path))["results"] if os.path.exists(path) else []

def ms(seconds):
    return f"{seconds * 1000:.2f} ms"

tools = {"mediainspect": [], "mediainfo": [], "ffprobe": []}
kinds = {}
for r in load("per_file.json"):
    cmd = r["command"]
    tool = "mediainspect" if "mediainspect" in cmd.split()[0] else cmd.split()[0]
    median = r["median"]
    name = cmd.split()[-1]
    tools[tool].append((name, median))
    ext = os.path.splitext(name)[1].lstrip(".") or "none"
    kinds.setdefault(ext, {}).setdefault(tool, []).append(median)

med = {t: statistics.median(m for _, m in v) for t, v in tools.items() if v}
print(f"Machine: nproc {os.cpu_count()}, {machine}, {memory} of memory; load average "
      f"{float(load_start):.1f} at the start, {os.getloadavg()[0]:.1f} at the end")
print(f"Date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; command: "
      f"RUNS={runs} bench/compare.sh {corpus}")
print("Versions: " + "; ".join(v.strip() for v in versions.splitlines() if v.strip()))
print(f"Corpus: {count} files of {corpus}, read from their copies in {os.path.dirname(out)}/media; "
      f"{runs} runs per file and tool after a warm-up run\n")
print("## Per file, one process per file (median over the corpus of the per-file medians)\n")
print("| tool | median | mean of the per-file medians | slowest file |")
print("| --- | --- | --- | --- |")
for t, v in tools.items():
    if v:
        slow = max(v, key=lambda x: x[1])
        print(f"| {t} | {ms(med[t])} | {ms(statistics.mean(m for _, m in v))} | "
              f"{ms(slow[1])} ({os.path.basename(slow[0])}) |")
if "mediainspect" in med:
    mine = dict(tools["mediainspect"])
    print()
    for t in ("mediainfo", "ffprobe"):
        if t in med:
            per = sorted(dict(tools[t])[n] / mine[n] for n in mine if n in dict(tools[t]))
            print(f"- ratio {t} / mediainspect: {med[t] / med['mediainspect']:.1f}x "
                  f"(per-file ratios: median {statistics.median(per):.1f}x, "
                  f"lowest {per[0]:.1f}x)")
    print("\nPer kind (file extension): median per file\n")
    print("| kind | files | mediainspect | mediainfo | ffprobe |")
    print("| --- | --- | --- | --- | --- |")
    for ext in sorted(kinds):
        k = kinds[ext]
        cells = [ms(statistics.median(k[t])) if t in k else "-"
                 for t in ("mediainspect", "mediainfo", "ffprobe")]
        print(f"| {ext} | {len(k.get('mediainspect', []))} | " + " | ".join(cells) + " |")

print(f"\n## Batch: the {count} files\n")
batch = {}
for name, label in (("batch_tool.json", "mediainspect --json FILE... (one process)"),
                    ("batch_mediainfo.json", "mediainfo --Output=JSON FILE... (one process)"),
                    ("batch_ffprobe.json", "ffprobe, one process per file (a loop)")):
    for r in load(name):
        batch[name] = r["median"]
        print(f"- {label}: {ms(r['median'])} ({r['median'] / int(count) * 1000:.3f} ms a file)")
if "batch_tool.json" in batch:
    for name, t in (("batch_mediainfo.json", "mediainfo"), ("batch_ffprobe.json", "ffprobe")):
        if name in batch:
            print(f"- ratio {t} / mediainspect: {batch[name] / batch['batch_tool.json']:.1f}x")

jobs = load("jobs.json")
if len(jobs) == 2:
    print("\n## --recursive DIR: --jobs 1 against --jobs 8\n")
    for r in jobs:
        print(f"- `{' '.join(r['command'].split()[-2:])}`: {ms(r['median'])}")
    print(f"- throughput ratio --jobs 8 / --jobs 1: {jobs[0]['median'] / jobs[1]['median']:.1f}x")
else:
    print("\n(The tool has no --jobs option: the --jobs comparison was not run.)")

print("\n## Start-up\n")
for r in load("startup.json"):
    args = r["command"].split()[1:]
    shown = " ".join(os.path.basename(a) for a in args)
    print(f"- `mediainspect {shown}`: median {ms(r['median'])}, "
          f"mean {ms(r['mean'])} (user {ms(r['user'])}, system {ms(r['system'])})")

print("\n## Bytes read by Open + GetDuration\n")
for name, label in (("bytes_corpus.tsv", "corpus"), ("bytes_large.tsv", "large files")):
    rows = [l.rstrip("\n").split("\t") for l in open(os.path.join(out, name))]
    data = [r for r in rows[1:] if not r[0].startswith("#")]
    summary = [l[0] for l in rows if l[0].startswith("#")]
    print(f"{label}: " + "; ".join(s.lstrip("# ") for s in summary))
    if label == "large files":
        print()
        print("| file | size | bytes read | type |")
        print("| --- | --- | --- | --- |")
        for r in data:
            print(f"| {os.path.basename(r[3])} | {int(r[1]):,} | {int(r[0]):,} | {r[2]} |")
    else:
        top = sorted(data, key=lambda r: -int(r[0]))[:5]
        print("  most read: " + ", ".join(
            f"{os.path.basename(r[3])} {int(r[0]):,} of {int(r[1]):,}" for r in top))
    print()
EOF
cat "$build/compare-report.md"
echo "(report: $build/compare-report.md; raw results: $out)"
exit "$bytes_status"
