# The simulator in a check script, started in the background and stopped on
# every path. Source this after defining fail MESSAGE, and set host_log to
# the file the simulator's output goes to.
#
#   start_host READY COMMAND...  starts COMMAND and waits until a line of
#                                its output matches READY (grep -E); while
#                                another program holds its ports, tries
#                                again for up to a minute
#   stop_host                    stops it: TERM, then KILL after ten
#                                seconds; does nothing when none runs

host=""

stop_host() {
  [ -n "$host" ] || return 0
  kill "$host" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  host=""
}

start_host() {
  local ready=$1
  shift
  for _ in $(seq 30); do
    # The log of an earlier start must not be read as this one's.
    rm -f "$host_log"
    "$@" >"$host_log" 2>&1 &
    host=$!
    for _ in $(seq 300); do
      grep -qE "$ready" "$host_log" 2>/dev/null && return 0
      kill -0 "$host" 2>/dev/null || break
      sleep 0.1
    done
    stop_host
    sleep 2
  done
  fail "the simulator did not start: $(cat "$host_log")"
}
