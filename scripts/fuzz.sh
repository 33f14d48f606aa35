#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ and runs them.
#
#   scripts/fuzz.sh [--time SECONDS] [--parallel N] [--media DIR] [TARGET...]
#       Runs each target (all of fuzz/CMakeLists.txt, or those named) for
#       SECONDS (default 600), N at a time (default 1), seeded from its kept
#       corpus fuzz/corpus/TARGET/ and from the media corpus (DIR, default
#       build/corpus; cut per fuzz/targets.conf), then merges what adds
#       coverage back into fuzz/corpus/TARGET/ (inputs up to the target's
#       keep_len, deduplicated by libFuzzer's merge).  Findings are kept under
#       build/fuzz-findings/TARGET/; any finding fails the script.
#       --cpu-time SECONDS: run each target until it has had that much CPU
#       time (restarting it as needed), within --time; --until TIME (UTC,
#       e.g. 17:10): no run goes on beyond it.
#   scripts/fuzz.sh --smoke [--time SECONDS] [--parallel N] [TARGET...]
#       Every target for a short time (default 25 s, nproc at a time) from its
#       kept corpus only; no merging; fails on any finding.
#
# Each run prints the target's CPU seconds and its coverage (libFuzzer's
# "cov:" edges and "ft:" features of the kept corpus) and appends them to
# build/fuzz-findings/campaign.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

time_s=""
cpu_goal=""
until_epoch=""
parallel=""
smoke=0
media="$root/build/corpus"
build="$root/build/fuzz-libfuzzer"
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_s=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --cpu-time) cpu_goal=$2; shift 2 ;;
    --until) until_epoch=$(date -u -d "$2" +%s); shift 2 ;;
    --smoke) smoke=1; shift ;;
    --media) media=$(cd "$2" && pwd); shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ "$smoke" = 1 ]; then
  time_s=${time_s:-25}
  parallel=${parallel:-$(nproc)}
else
  time_s=${time_s:-600}
  [ -n "$cpu_goal" ] && [ "$time_s" -lt $((cpu_goal * 3)) ] && time_s=$((cpu_goal * 3))
  parallel=${parallel:-1}
fi

# Every target fuzz/CMakeLists.txt lists (between "set(MEDIAINSPECT_FUZZ_TARGETS" and ")").
mapfile -t all_targets < <(sed -n '/^set(MEDIAINSPECT_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt |
  sed -e 's/set(MEDIAINSPECT_FUZZ_TARGETS//' -e 's/)//' | tr -s ' \t' '\n' | grep -E '^fuzz_' || true)
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
fi
# TARGET=SECONDS gives that target its own --cpu-time.
declare -A own_goal=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if [[ "$t" == *=* ]]; then
    own_goal[${t%%=*}]=${t#*=}
    t=${t%%=*}
    targets[$i]=$t
  fi
  printf '%s\n' "${all_targets[@]}" | grep -qx "$t" || { echo "fuzz.sh: no target $t" >&2; exit 2; }
done

echo "== fuzz: build (${#targets[@]} targets)"
# Configured every time, so that targets added to fuzz/CMakeLists.txt exist.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DMEDIAINSPECT_FUZZ=ON -DMEDIAINSPECT_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

findings="$root/build/fuzz-findings"
# The smoke run has scratch directories of its own, so that it can run
# beside a long run.
work_root="$root/build/fuzz-work"
[ "$smoke" = 1 ] && work_root="$root/build/fuzz-smoke"
mkdir -p "$findings" "$work_root"

# The target's line of fuzz/targets.conf (or the default line).
conf_field() {
  local target=$1 field=$2 line
  line=$(grep -E "^$target[[:space:]]" fuzz/targets.conf || grep -E '^default[[:space:]]' fuzz/targets.conf)
  echo "$line" | awk -v f="$field" '{print $f}'
}

# The target's dictionaries, joined into one file (libFuzzer takes one).
dict_arg() {
  local target=$1 names out
  names=$(conf_field "$target" 4)
  [ "$names" = "-" ] && return 0
  out="$work_root/$target.dict"
  : >"$out"
  for n in ${names//,/ }; do cat "fuzz/dict/$n.dict" >>"$out"; done
  echo "-dict=$out"
}

# The coverage of the kept corpus: libFuzzer's "INITED cov: N ft: M" line.
corpus_coverage() {
  local target=$1 dict=$2 max_len=$3
  "$build/fuzz/$target" -runs=0 -max_len="$max_len" $dict "fuzz/corpus/$target" 2>&1 |
    grep -E 'INITED|DONE' | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || echo "cov: ? ft: ?"
}

run_target() {
  local target=$1 max_len keep_len dict art work log status=0 cpu
  local cpu_goal=${own_goal[$1]:-$cpu_goal}
  max_len=$(conf_field "$target" 2)
  keep_len=$(conf_field "$target" 3)
  dict=$(dict_arg "$target")
  art="$findings/$target"
  work="$work_root/$target"
  log="$work_root/$target.log"
  mkdir -p "$art" "fuzz/corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  local common=(-max_len="$max_len" -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$art/"
                -print_final_stats=1 $dict)
  touch "$work_root/$target.start"
  if [ "$smoke" = 1 ]; then
    # Inputs found go to a scratch directory; the kept corpus is only read.
    TIMEFORMAT='%U %S'
    { time "$build/fuzz/$target" "${common[@]}" -max_total_time="$time_s" \
        "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?; } 2>"$log.cpu"
  else
    local seeds="$work_root/$target.seeds"
    rm -rf "$seeds"
    if [ -d "$media" ]; then
      python3 fuzz/seeds.py fuzz/targets.conf "$target" "$media" "$seeds" >/dev/null
    else
      mkdir -p "$seeds"
    fi
    # One fuzzing process at a time; after a finding (saved under the
    # artifact prefix) the run goes on from the corpus so far for the rest
    # of the time.
    TIMEFORMAT='%U %S'
    : >"$log.cpu"
    # With --cpu-time the run goes on until the target has had that much
    # CPU time (on a busy machine a process gets less than its wall time),
    # within --time and --until.
    local deadline=$(($(date +%s) + time_s)) left spent
    if [ -n "$until_epoch" ] && [ "$until_epoch" -lt "$deadline" ]; then deadline=$until_epoch; fi
    while left=$((deadline - $(date +%s))); [ "$left" -gt 5 ]; do
      if [ -n "$cpu_goal" ]; then
        spent=$(awk '{s += $1 + $2} END {printf "%.0f", s}' "$log.cpu")
        [ "$spent" -ge "$cpu_goal" ] && break
        left=$(((cpu_goal - spent) * 4 / 3 + 10 < left ? (cpu_goal - spent) * 4 / 3 + 10 : left))
      fi
      { time "$build/fuzz/$target" "${common[@]}" -max_total_time="$left" "$work" \
          "fuzz/corpus/$target" "$seeds" >>"$log" 2>&1 || status=$?; } 2>>"$log.cpu"
    done
    if ! find "$art" -type f -newer "$work_root/$target.start" | grep -q .; then status=0; fi
    # Merge: the kept corpus, the new inputs and the seeds, each cut to
    # keep_len bytes, into a fresh directory, so that only a minimal set
    # with the same edge coverage is kept.  --time 0 only merges.
    local merged="$work_root/$target.merged" offered="$work_root/$target.offered"
    rm -rf "$merged" "$offered"
    mkdir -p "$merged" "$offered"
    local f
    for f in "fuzz/corpus/$target"/* "$work"/* "$seeds"/*; do
      [ -f "$f" ] && head -c "$keep_len" "$f" >"$offered/$(basename "$(dirname "$f")")-$(basename "$f")"
    done
    # -use_counters=0: a set that reaches every edge, not every hit count
    # of every edge, keeps the corpus a few hundred files at most.
    "$build/fuzz/$target" -merge=1 -use_counters=0 -max_len="$keep_len" -timeout=25 -rss_limit_mb=2048 \
      -artifact_prefix="$art/" $dict "$merged" "$offered" >"$log.merge" 2>&1 || status=$?
    find "$merged" -type f -size +"${keep_len}"c -delete
    if [ -n "$(ls -A "$merged")" ]; then
      rm -rf "fuzz/corpus/$target"
      mv "$merged" "fuzz/corpus/$target"
    fi
    rm -rf "$offered"
    rm -rf "$seeds"
  fi
  cpu=$(awk '{s += $1 + $2} END {printf "%.0f", s}' "$log.cpu")
  local cov
  if [ "$smoke" = 1 ]; then
    cov=$(grep -E 'DONE|INITED' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || echo "cov: ? ft: ?")
  else
    cov=$(corpus_coverage "$target" "$dict" "$keep_len")
  fi
  local found
  found=$(find "$art" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) -newer "$work_root/$target.start" | sort)
  local line
  line="$(date -u +%FT%TZ) $target mode=$([ "$smoke" = 1 ] && echo smoke || echo run) wall=${time_s}s cpu=${cpu}s $cov corpus=$(ls "fuzz/corpus/$target" | wc -l) exit=$status"
  echo "$line" | tee -a "$findings/campaign.log"
  if [ -n "$found" ] || { [ "$smoke" = 1 ] && [ "$status" != 0 ]; }; then
    echo "FINDING in $target (log $log):" >&2
    for f in $found; do echo "  reproduce: $build/fuzz/$target $f" >&2; done
    [ -z "$found" ] && tail -40 "$log" >&2
    return 1
  fi
  return 0
}

echo "== fuzz: $([ "$smoke" = 1 ] && echo smoke || echo run) ${time_s}s per target, $parallel at a time"
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" != 0 ]; then
  echo "== fuzz: findings (see above)" >&2
  exit 1
fi
echo "== fuzz: no findings"
