# Helpers of the package tests: a scratch folder removed at exit, started
# programs stopped at exit, failures collected.
set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pontalis-pkg.XXXXXX")
pids=()
failures=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { failures+=("$*"); }

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

finish() {
  if ((${#failures[@]})); then
    printf 'FAILED: %s\n' "${failures[@]}" >&2
    exit 1
  fi
  echo "passed"
}

# Sets `deb` to the package to check: FILE.deb as given, or with --build
# BUILD_DIR one made there by cpack into the scratch folder.
#   package_under_test FILE.deb | --build BUILD_DIR
package_under_test() {
  if [ "${1:-}" = --build ]; then
    cpack --config "$2/CPackConfig.cmake" -G DEB -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log" >&2; exit 1; }
    deb=$(ls "$scratch"/cpack/pontalis_*.deb)
  else
    deb=$1
  fi
}

# Prints the score of `systemd-analyze security --offline=true UNIT` (the
# number of its "Overall exposure level" line), or nothing.
unit_exposure() {
  systemd-analyze security --offline=true "$1" 2>/dev/null |
    sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p'
}

# expect_at_most WHAT LIMIT VALUE (decimal numbers)
expect_at_most() {
  if [ -z "$3" ] || ! awk -v v="$3" -v l="$2" 'BEGIN { exit !(v <= l) }'; then
    fail "$1: expected at most $2, got '$3'"
  fi
}

# Starts a program in the background with its output in FILE, and sets the
# variable VAR to the port of its first output line that matches PATTERN
# (ending in :PORT). It runs in the calling shell, never inside `$( … )`, so
# the program's pid stays in `pids` and the exit trap stops it.
#   start_with_port VAR FILE PATTERN PROGRAM ARGS...
start_with_port() {
  local var=$1 file=$2 pattern=$3
  shift 3
  "$@" >"$file" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local line
  for _ in $(seq 100); do
    line=$(grep -m1 -oE "$pattern" "$file" 2>/dev/null || true)
    if [ -n "$line" ]; then
      printf -v "$var" '%s' "${line##*:}"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1 did not start:" >&2
  cat "$file" >&2
  return 1
}
