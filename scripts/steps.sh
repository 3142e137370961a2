# Sourced by the Windows scripts: timed phase lines and quiet commands.
#   steps_name=<script name>; start=$(date +%s); source scripts/steps.sh

# Prints the phase with the seconds since the script started.
phase() { echo "--- $steps_name: $* ($(( $(date +%s) - start ))s)"; }

# Runs a command with its output shown only when it fails.
quiet() {
  local log status=0
  log=$(mktemp)
  "$@" > "$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then cat "$log"; fi
  rm -f "$log"
  return "$status"
}
