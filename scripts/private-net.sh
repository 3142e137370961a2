#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback interface:
#
#   bash scripts/private-net.sh <command> [arguments...]
#
# Every server the command starts (the test gateway, the sandbox) then listens on a loopback of
# its own, so several runs on one machine (worktrees side by side) need not wait for each other's
# fixed ports, and nothing they start can be reached from outside the namespace.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
answer_help "$0" "$@"
if [[ $# -lt 1 ]]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi
inner='ip link set lo up || exit 95; export BRISOLT_PRIVATE_NET=1; exec "$@"'
if [[ $EUID -eq 0 ]]; then
  exec unshare --net sh -c "$inner" private-net "$@"
fi
exec unshare --map-root-user --net sh -c "$inner" private-net "$@"
