# shellcheck shell=bash
# Shared by the scripts (sourced, not run): timed step lines, quiet commands, the private trust
# namespace and the sandbox's start. Safe under `set -euo pipefail` and without it.
#
#   start=$(date +%s); steps_name=<script name>; source "<top of the tree>/scripts/lib.sh"

# --- usage -------------------------------------------------------------------------------------

# script_usage FILE: the script's header comment (the lines after the first, up to the first that
# is not a comment), without its comment marks. Each header names its usage.
script_usage() { sed -n '2,/^[^#]/{/^#/!d;s/^# \{0,1\}//;p;}' "$1"; }

# answer_help FILE ARGUMENTS...: when the first argument is -h or --help, prints the usage of
# FILE and exits with status 0.
answer_help() {
  case ${2:-} in
    -h|--help) script_usage "$1"; exit 0 ;;
  esac
}

# --- steps -------------------------------------------------------------------------------------

# phase TEXT: a line for the step that begins, with the seconds since the script started and
# the time the step before it took.
phase() {
  local now
  now=$(date +%s)
  if [[ -n ${phase_began:-} ]]; then
    echo "--- ${steps_name:-${0##*/}}: $* (at $(( now - ${start:-now} ))s; the step before took $(( now - phase_began ))s)"
  else
    echo "--- ${steps_name:-${0##*/}}: $* (at $(( now - ${start:-now} ))s)"
  fi
  phase_began=$now
}

# quiet COMMAND...: runs the command with its output shown only when it fails.
quiet() {
  local log status=0
  log=$(mktemp)
  "$@" > "$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then cat "$log"; fi
  rm -f "$log"
  return "$status"
}

# --- the private trust namespace -----------------------------------------------------------------

# The library verifies every server against the system's CA bundle, and that stays so. A test CA
# is trusted by one command only: it runs in a private mount namespace in which the system bundle
# is replaced by another file (the system bundle plus that CA). The machine's own trust store is
# never changed.
brisolt_system_bundle=/etc/ssl/certs/ca-certificates.crt

# trust_prefix BUNDLE: sets the array `trust_command` to the command prefix that runs a command
# with BUNDLE as the system's CA bundle: "${trust_command[@]}" COMMAND... (exit status 97 when
# the bundle cannot be mounted). As root a mount namespace; otherwise a user namespace, where the
# system allows one. Returns 1, setting nothing, where neither is possible.
trust_prefix() {
  local namespace=(unshare --mount --propagation private)
  if [[ $EUID -ne 0 ]]; then
    unshare --map-root-user --mount true 2>/dev/null || return 1
    namespace=(unshare --map-root-user --mount --propagation private)
  fi
  trust_command=("${namespace[@]}" sh -c "mount --bind \"\$1\" $brisolt_system_bundle || exit 97; shift; exec \"\$@\""
           trusted "$1")
}

# --- the sandbox ---------------------------------------------------------------------------------

# start_sandbox_process SERVER DATA READY LOG [brisolt-sandbox options...]: starts the sandbox in
# the background with its output in LOG (its pid in `sandbox_pid`) and waits, at most 15 s, until
# it has written READY (its first line is the service port). Returns 1 with the log on standard
# error when the sandbox ended or did not get ready.
start_sandbox_process() {
  local server=$1 data=$2 ready=$3 log=$4 _
  shift 4
  rm -f "$ready"
  "$server" --data-dir "$data" --ready-file "$ready" "$@" > "$log" 2>&1 &
  sandbox_pid=$!
  for _ in $(seq 1 150); do
    [[ -f $ready ]] && return 0
    kill -0 "$sandbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -f $ready ]] && return 0
  cat "$log" >&2
  return 1
}
