# Sourced by scripts/test and scripts/fuzz: the one build that the test command checks with.
# clang with the address and undefined-behaviour sanitizers, warnings as errors, the tests and the
# fuzz targets (the library carries the fuzzer's coverage hooks, so one compile serves both).
# Line tables are enough for the sanitizers' stack traces and cost less to compile and link than
# full debug information. The build type is Debug unless a third argument names another (long fuzz
# runs take RelWithDebInfo, which runs the targets several times faster).
configure_check() {
  local root=$1 build=$2 type=${3:-Debug}
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DREPOSIT_SANITIZE=ON -DREPOSIT_WERROR=ON -DREPOSIT_TESTS=ON -DREPOSIT_FUZZ=ON \
    -DREPOSIT_BENCH=OFF -DREPOSIT_AREAS= >"$build/configure.log" 2>&1 || {
    tail -n 40 "$build/configure.log" >&2
    return 1
  }
}

# Phase timer: `phase NAME` closes the running phase and opens NAME; `phase_report` prints each
# phase's seconds and the total.
phase_names=()
phase_secs=()
phase_now=""
phase_start=0
phase_begin=$(date +%s)
phase() {
  local t
  t=$(date +%s)
  if [ -n "$phase_now" ]; then
    phase_names+=("$phase_now")
    phase_secs+=($((t - phase_start)))
  fi
  phase_now=$1
  phase_start=$t
  [ -n "$1" ] && echo "== $1" >&2
  return 0
}
phase_report() {
  phase ""
  local i total=$(($(date +%s) - phase_begin))
  echo "phase times (seconds):"
  for i in "${!phase_names[@]}"; do
    printf '  %-20s %6d\n' "${phase_names[$i]}" "${phase_secs[$i]}"
  done
  printf '  %-20s %6d\n' total "$total"
}
