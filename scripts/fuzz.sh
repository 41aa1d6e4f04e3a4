#!/usr/bin/env bash
# Replays every fuzz target's corpus, then runs the target for a bounded
# time, and fails on any crash, hang, leak or sanitizer report.
#   fuzz.sh BUILD_DIR SECONDS PARALLEL      (SECONDS 0: the replay alone)
# Each tests/fuzz/<name>_fuzz.cpp is a target; it starts from the committed
# seeds in tests/fuzz/corpus/<name>/ and grows its corpus in
# BUILD_DIR/corpus/<name>/ (never committed).  Crash inputs land in
# BUILD_DIR/artifacts/, logs in BUILD_DIR/logs/.
set -uo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: a target may change its working directory (the door
# writes its files there).
build=$(realpath -m "${1:?build dir}")
seconds=${2:-60}
parallel=${3:-2}
mkdir -p "$build/logs" "$build/artifacts"

targets=()
for source in tests/fuzz/*_fuzz.cpp; do
  [ -e "$source" ] || continue
  targets+=("$(basename "$source" .cpp)")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets in tests/fuzz" >&2
  exit 1
fi

run_one() {
  local target=$1 name=${1%_fuzz}
  local seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("$PWD/tests/fuzz/corpus/$name")
  mkdir -p "$build/corpus/$name"
  # -timeout: one input running this long is a hang.
  local options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$name-")
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Every input the target has ever been given, once; then new ones.
  "$build/$target" -runs=0 "${options[@]}" "$build/corpus/$name" "${seeds[@]}" \
    >"$build/logs/$name.log" 2>&1
  local rc=$?
  if ((rc == 0 && seconds > 0)); then
    "$build/$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" \
      "$build/corpus/$name" "${seeds[@]}" >>"$build/logs/$name.log" 2>&1
    rc=$?
  fi
  echo $rc >"$build/logs/$name.rc"
}

for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
  echo "fuzz: $target: replay, then ${seconds}s"
  rm -f "$build/logs/${target%_fuzz}.rc"
  run_one "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  if [ "$(cat "$build/logs/${target%_fuzz}.rc" 2>/dev/null)" != 0 ]; then
    failed+=("$target")
    echo "---- $target failed; the end of $build/logs/${target%_fuzz}.log:" >&2
    tail -n 40 "$build/logs/${target%_fuzz}.log" >&2
  else
    grep -E "^Done [0-9]+ runs" "$build/logs/${target%_fuzz}.log" |
      sed "s/^/fuzz: $target: /"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets replayed and ran ${seconds}s clean"
