#!/usr/bin/env bash
# Runs every fuzz target of a ZORV_FUZZ build for a bounded time (make fuzz).
#
#   fuzz/run.sh BUILD_DIR [TARGET...]        FUZZ_SECONDS=60 per target by default
#
# Each target starts from its corpus in the tree (fuzz/corpus/<name>/, read only) and a
# scratch corpus in BUILD_DIR/fuzz-corpus/<name>/ that keeps the new inputs it finds
# between runs, with its protocol's dictionary (fuzz/dict/<first word of the name>.dict)
# when there is one. A finding is written to BUILD_DIR/fuzz-findings/<name>/; once its
# cause is fixed, keep it in fuzz/regressions/<name>/ so make test replays it.
# Memory is bounded: no single allocation above 64 MB, no process above 1 GB. The
# sessions' scratch folders go to memory (/dev/shm) when it is there: files are written
# and flushed on every run.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [TARGET...]}" && pwd)"
shift
seconds="${FUZZ_SECONDS:-60}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/bin/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi

if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
failed=()
for name in "${targets[@]}"; do
  program="$build/bin/fuzz_$name"
  [ -x "$program" ] || { echo "fuzz: no program for $name in $build/bin" >&2; failed+=("$name"); continue; }
  scratch="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  mkdir -p "$scratch" "$findings" "$here/corpus/$name"
  options=(-max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=20
           -print_final_stats=1 -artifact_prefix="$findings/")
  dict="$here/dict/${name%%_*}.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  echo "fuzz: $name for ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
       "$program" "${options[@]}" "$scratch" "$here/corpus/$name" > "$build/fuzz-$name.log" 2>&1; then
    failed+=("$name")
    echo "fuzz: $name found a fault; its input is in $findings/, the log in $build/fuzz-$name.log" >&2
    grep -m3 -E "ERROR|invariant broken|runtime error" "$build/fuzz-$name.log" >&2
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$build/fuzz-$name.log" |
    sed "s/^/fuzz: $name /"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding"
