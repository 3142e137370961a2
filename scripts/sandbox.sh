#!/usr/bin/env bash
# The sandbox by hand: start it, stop it, trust its CA, arm faults, open the dashboard.
#
#   bash scripts/sandbox.sh start [--foreground] [brisolt-sandbox options...]
#   bash scripts/sandbox.sh stop | status
#   bash scripts/sandbox.sh trust -- COMMAND...     run one host process with the CA trusted
#   bash scripts/sandbox.sh trust --system          trust the CA machine-wide (root or sudo)
#   bash scripts/sandbox.sh trust --undo            undo --system
#   bash scripts/sandbox.sh trust --browser         trust it in this user's NSS database (Chromium)
#   bash scripts/sandbox.sh fault KIND [--customer ID] [--target CALL] [--code C] [--message M]
#                                      [--value V] [--seconds S] [--count N]
#   bash scripts/sandbox.sh faults | clear [ID] | kinds | dashboard | log
#
# The data directory is build/sandbox/sandbox-data (the one scripts/demo.sh uses), or
# $BRISOLT_SANDBOX_DATA. Certificate verification stays on everywhere: the CA is trusted, never
# skipped. Errors go to standard error; exit status 0 done, 1 failed or refused by the
# sandbox, 2 a wrong command line, 3 (status) not running.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib.sh
build=$root/build/sandbox
bin=$build/sandbox-bin
data=${BRISOLT_SANDBOX_DATA:-$build/sandbox-data}
pidfile=$data/sandbox.pid
log=$build/sandbox.log
system_copy=/usr/local/share/ca-certificates/brisolt-sandbox.crt
say() { printf 'sandbox.sh: %s\n' "$*"; }
die() { say "$*" >&2; exit 1; }
usage_error() { say "$*" >&2; say "usage: bash scripts/sandbox.sh --help" >&2; exit 2; }

running_pid() {
  [[ -f $pidfile ]] || return 1
  local pid
  pid=$(cat "$pidfile")
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && grep -qa brisolt-sandbox "/proc/$pid/cmdline" 2>/dev/null &&
    echo "$pid"
}

build_if_missing() {
  if [[ ! -x $bin/brisolt-sandbox || ! -x $bin/brisolt-demo ]]; then
    bash scripts/setup-native.sh
    say "building the sandbox preset (log: $build/build.log)"
    mkdir -p "$build"
    { cmake --preset sandbox && cmake --build --preset sandbox -j"$(nproc)"; } > "$build/build.log" 2>&1 ||
      { tail -n 30 "$build/build.log"; die "the build failed"; }
  fi
}

# control METHOD PATH [JSON]: one request to the control interface; its answer on standard
# output. A refusal gives the sandbox's own message on standard error and status 1.
control() {
  local address token answer status
  address=$(cat "$data/control-address" 2>/dev/null) || die "no sandbox has run in $data"
  token=$(cat "$data/control-token")
  running_pid >/dev/null || die "the sandbox is not running (bash scripts/sandbox.sh start)"
  answer=$(curl -sS --cacert "$data/ca/ca.pem" -X "$1" -H "X-Sandbox-Token: $token" \
                -H 'Content-Type: application/json' ${3:+--data-binary "$3"} \
                -w '\n%{http_code}' "$address$2") || die "the control interface at $address did not answer"
  status=${answer##*$'\n'}
  answer=${answer%$'\n'*}
  if [[ $status != 200 ]]; then
    die "the sandbox refused (HTTP $status): $(python3 -c 'import json,sys
try: print(json.loads(sys.stdin.read()).get("error") or "no reason given")
except ValueError: print("no reason given")' <<< "$answer")"
  fi
  if [[ $answer == *$'\n' ]]; then printf '%s' "$answer"; else printf '%s\n' "$answer"; fi
}

# control_show PATH PYTHON: a GET of the control interface, shown by the python lines (the answer
# on their standard input); a sandbox that is not running gives control's message only.
control_show() {
  local answer
  answer=$(control GET "$1") || exit 1
  python3 -c "$2" <<< "$answer"
}

json_text() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

command=${1:-help}
shift || true
case $command in
  start)
    foreground=0
    if [[ ${1:-} == --foreground ]]; then foreground=1; shift; fi
    pid=$(running_pid) && die "already running (pid $pid); stop it first"
    build_if_missing
    mkdir -p "$build"
    if ((foreground)); then
      exec "$bin/brisolt-sandbox" --data-dir "$data" "$@"
    fi
    start_sandbox_process "$bin/brisolt-sandbox" "$data" "$data/ready" "$log" "$@" || die "the sandbox did not start"
    pid=$sandbox_pid
    echo "$pid" > "$pidfile"
    say "running (pid $pid): https://localhost:$(head -n 1 "$data/ready"), log $log"
    say "dashboard: bash scripts/sandbox.sh dashboard"
    ;;
  stop)
    pid=$(running_pid) || { say "not running"; exit 0; }
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$pidfile"
    say "stopped (pid $pid)"
    ;;
  status)
    if pid=$(running_pid); then
      say "running (pid $pid), data $data, log $log"
      say "services https://localhost:$(head -n 1 "$data/ready"), control $(cat "$data/control-address")"
      control_show /control/faults 'import json,sys
f=json.load(sys.stdin)["faults"]
print("sandbox.sh: %d fault(s) armed" % len(f))
for x in f: print("  #%(id)s %(kind)s" % x, x.get("customer") or "everyone", x["target"], "left", x["remaining"])'
    else
      say "not running (data $data)"
      exit 3
    fi
    ;;
  trust)
    ca=$data/ca/ca.pem
    [[ -f $ca ]] || die "no CA yet: start the sandbox once"
    case ${1:-} in
      --)
        shift
        (($#)) || usage_error "trust -- COMMAND..."
        bundle=$(mktemp "${TMPDIR:-/tmp}/brisolt-bundle.XXXXXX")
        cat "$brisolt_system_bundle" "$ca" > "$bundle"
        trust_prefix "$bundle" || { rm -f "$bundle"; die "cannot trust the CA for one command here (needs root or user namespaces); see trust --system"; }
        set +e
        "${trust_command[@]}" "$@"
        status=$?
        rm -f "$bundle"
        exit $status
        ;;
      --system)
        sudo=; [[ $EUID -eq 0 ]] || sudo=sudo
        $sudo cp "$ca" "$system_copy" && $sudo update-ca-certificates >/dev/null
        say "the sandbox CA is trusted machine-wide ($system_copy); undo: bash scripts/sandbox.sh trust --undo"
        ;;
      --undo)
        sudo=; [[ $EUID -eq 0 ]] || sudo=sudo
        $sudo rm -f "$system_copy" && $sudo update-ca-certificates --fresh >/dev/null
        say "the sandbox CA is no longer trusted machine-wide"
        ;;
      --browser)
        command -v certutil >/dev/null || die "certutil is missing (Debian: libnss3-tools)"
        mkdir -p "$HOME/.pki/nssdb"
        [[ -f $HOME/.pki/nssdb/cert9.db ]] || certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password
        certutil -d "sql:$HOME/.pki/nssdb" -D -n brisolt-sandbox 2>/dev/null || true
        certutil -d "sql:$HOME/.pki/nssdb" -A -t C,, -n brisolt-sandbox -i "$ca"
        say "Chromium of $USER trusts the sandbox CA; undo: certutil -d sql:$HOME/.pki/nssdb -D -n brisolt-sandbox"
        ;;
      *) usage_error "trust -- COMMAND... | --system | --undo | --browser" ;;
    esac
    ;;
  fault)
    kind=${1:-}
    [[ -n $kind ]] || usage_error "fault KIND [options]; the kinds: bash scripts/sandbox.sh kinds"
    shift
    body="\"kind\":$(json_text "$kind")"
    while (($#)); do
      case $1 in
        --customer|--target|--code|--message|--value)
          (($# >= 2)) || usage_error "$1 needs a value"
          body+=",\"${1#--}\":$(json_text "$2")" ;;
        --seconds|--count) [[ ${2:-} =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage_error "$1 needs a number"; body+=",\"${1#--}\":$2" ;;
        *) usage_error "unknown option $1" ;;
      esac
      shift 2
    done
    control POST /control/faults "{$body}"
    ;;
  faults) control_show /control/faults 'import json,sys; print(json.dumps(json.load(sys.stdin)["faults"], indent=1, ensure_ascii=False))' ;;
  kinds) control_show /control/faults 'import json,sys
for k in json.load(sys.stdin)["kinds"]: print("%-22s %-18s %s" % (k["kind"], k["target"], k["what"]))' ;;
  clear) control POST /control/faults/clear "{${1:+\"id\":$1}}" ;;
  log) control_show "/control/log?after=${1:-0}" 'import json,sys
for e in json.load(sys.stdin)["entries"]: print(e["time"], e["arrow"] or "  ", e["what"], e["text"])' ;;
  dashboard)
    running_pid >/dev/null || die "the sandbox is not running"
    say "open (the token sets a cookie, then the address drops it):"
    echo "    $(cat "$data/control-address")/sandbox/?token=$(cat "$data/control-token")"
    ;;
  help|-h|--help) script_usage "$0" ;;
  *) usage_error "unknown command $command" ;;
esac
