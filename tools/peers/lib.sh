# Shared by start and stop: the processes a run recorded and how they are ended.
# A run folder holds the marker file; its "pids" file has one line per process:
#   name pid start-time (clock ticks after boot, from /proc/PID/stat)

peers_marker=".vnh-peers-run"
peers_grace_tenths=50  # TERM, then KILL after 5 s

# The start time of a live process (not a zombie), or nothing and false.
proc_start_time() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  set -- ${stat##*) }
  [ "$1" != Z ] || return 1
  echo "${20}"
}

# The pids of the recorded processes that still run as themselves (same pid, same start time).
recorded_alive() {
  local name pid start
  [ -f "$1/pids" ] || return 0
  while read -r name pid start; do
    [ "$(proc_start_time "$pid" || true)" = "$start" ] && echo "$pid"
  done < "$1/pids"
}

# Waits up to $2 tenths of a second for every recorded process of run $1 to end.
wait_recorded() {
  local n
  for ((n = 0; n < $2; n++)); do
    [ -z "$(recorded_alive "$1")" ] && return 0
    sleep 0.1
  done
  [ -z "$(recorded_alive "$1")" ]
}

# Ends exactly the recorded processes of run $1: TERM, then KILL after the grace period.
end_recorded() {
  local alive
  alive="$(recorded_alive "$1")"
  [ -n "$alive" ] || return 0
  kill -TERM $alive 2>/dev/null || true
  wait_recorded "$1" "$peers_grace_tenths" && return 0
  alive="$(recorded_alive "$1")"
  echo "peers: killing $(echo $alive) after the grace period" >&2
  kill -KILL $alive 2>/dev/null || true
  wait_recorded "$1" 20
}
