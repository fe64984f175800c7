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

# Starts a program in the background with its output in FILE and prints the
# port of its first output line that matches PATTERN (ending in :PORT).
#   start_with_port FILE PATTERN PROGRAM ARGS...
start_with_port() {
  local file=$1 pattern=$2
  shift 2
  "$@" >"$file" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local line
  for _ in $(seq 100); do
    line=$(grep -m1 -oE "$pattern" "$file" 2>/dev/null || true)
    if [ -n "$line" ]; then
      echo "${line##*:}"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1 did not start:" >&2
  cat "$file" >&2
  return 1
}
