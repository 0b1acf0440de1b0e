# Phases of the set-up, build, test and demo scripts (sourced): one console line per phase,
# the phase's own output appended to one log file, and the end of that log shown when a phase
# fails. A script called by another one writes into its caller's log.
#   phase_begin NAME LOG    the log of this run (ignored when a caller already keeps one)
#   phase TITLE COMMAND...  runs COMMAND (a program or a function) with its output in the log;
#                           on failure shows the log's end and exits with COMMAND's code
#   phase_skip TITLE NOTE   a phase with nothing to do
#   phase_note TEXT         a plain console line

phase_begin() {
  if [ -n "${TESSARYN_LOG:-}" ]; then return 0; fi
  export TESSARYN_PHASE_NAME=$1 TESSARYN_LOG=$2
  mkdir -p "$(dirname "$TESSARYN_LOG")"
  : >"$TESSARYN_LOG"
  echo "$TESSARYN_PHASE_NAME: the output of every step goes to $TESSARYN_LOG"
}

phase_note() {
  echo "${TESSARYN_PHASE_NAME:-tessaryn}: $1"
}

phase_skip() {
  phase_note "$1 ... $2"
}

phase_duration() {
  if [ "$1" -lt 60 ]; then echo "$1 s"; else echo "$(($1 / 60)) min $(($1 % 60)) s"; fi
}

phase() {
  local title=$1 start=$SECONDS rc=0 had_e=0
  shift
  printf '%s: %s ... ' "${TESSARYN_PHASE_NAME:-tessaryn}" "$title"
  printf '\n==== %s (%s)\n' "$title" "$(date -u '+%H:%M:%S')" >>"$TESSARYN_LOG"
  # The command runs in a subshell of its own with errexit on: inside `if` or `||` bash would
  # ignore errexit in a function, and a failing step must end its phase.
  case $- in *e*) had_e=1 ;; esac
  set +e
  (set -e; "$@") </dev/null >>"$TESSARYN_LOG" 2>&1
  rc=$?
  [ $had_e -eq 1 ] && set -e
  if [ $rc -eq 0 ]; then
    echo "done ($(phase_duration $((SECONDS - start))))"
    return 0
  fi
  echo "FAILED (exit code $rc, after $(phase_duration $((SECONDS - start))))"
  echo "---- the last 40 lines of $TESSARYN_LOG:"
  tail -n 40 "$TESSARYN_LOG"
  echo "---- the whole output: $TESSARYN_LOG"
  exit $rc
}
