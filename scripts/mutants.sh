#!/usr/bin/env bash
# A mutation trial, run by hand (not in CI): makes each one-line fault of scripts/mutants.list in
# a copy of the tree, rebuilds the copy, runs the tests the entry names, and reports every fault
# the tests let through. Run it in a network namespace of its own:
#
#   bash scripts/private-net.sh bash scripts/mutants.sh [name-pattern]
#
# Only entries whose name matches the (grep -E) pattern run. The worktree is never changed: the
# copy lives in $BRISOLT_MUTANTS_DIR (default: a fresh directory under /tmp, removed afterwards),
# with build directories of its own. Entries of suite "wine" run the cross-built DLL's tests under
# Wine (scripts/windows-leg.sh). Exit status: 0 when every fault was caught (or is listed as
# uncatchable with its reason), 1 when one survived, 2 when the list no longer fits the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
answer_help "$0" "$@"
tree=$PWD
list=$tree/scripts/mutants.list
only=${1:-.}
start=$(date +%s)

work=${BRISOLT_MUTANTS_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-mutants.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
copy=$work/tree
mkdir -p "$copy"
# The tree as it stands (uncommitted changes included), without its builds. Only files whose
# bytes differ are written, so that a kept copy's builds stay incremental and never miss a change.
python3 - "$tree" "$copy" <<'EOF'
import filecmp, os, shutil, subprocess, sys
tree, copy = sys.argv[1:3]
listed = subprocess.run(["git", "-C", tree, "ls-files", "-co", "--exclude-standard", "-z"],
                        check=True, capture_output=True).stdout.decode().split("\0")
for name in filter(None, listed):
    source, target = os.path.join(tree, name), os.path.join(copy, name)
    if os.path.islink(source) or not os.path.isfile(source):
        continue
    if os.path.isfile(target) and filecmp.cmp(source, target, shallow=False):
        continue
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    shutil.copymode(source, target)
EOF
log=$work/log
mkdir -p "$log"

# --- the list -------------------------------------------------------------------------------
# Records of "key: value" lines, separated by blank lines; see the head of the list.
names=() files=() finds=() replaces=() tests=() suites=() uncatchables=()
flush() {
  if [[ -n ${name:-} ]]; then
    names+=("$name") files+=("$file") finds+=("$find") replaces+=("$replace") tests+=("${test:-}")
    suites+=("${suite:-native}") uncatchables+=("${uncatchable:-}")
  fi
  name="" file="" find="" replace="" test="" suite="" uncatchable=""
}
flush
while IFS= read -r line || [[ -n $line ]]; do
  [[ $line =~ ^[[:space:]]*# ]] && continue
  if [[ -z ${line//[[:space:]]/} ]]; then flush; continue; fi
  key=${line%%:*}
  value=${line#*:}
  value=${value# }
  case $key in
    mutant) name=$value ;;
    file) file=$value ;;
    find) find=$value ;;
    replace) replace=$value ;;
    tests) test=$value ;;
    suite) suite=$value ;;
    uncatchable) uncatchable=$value ;;
    *) echo "mutants.list: unknown key in: $line" >&2; exit 2 ;;
  esac
done < "$list"
flush

# Replaces the one occurrence of a text (taken literally) in a file; fails unless there is
# exactly one.
mutate() {
  python3 - "$@" <<'EOF'
import sys
path, find, replace = sys.argv[1:4]
text = open(path, encoding="latin-1").read()
count = text.count(find)
if count != 1:
    sys.exit(f"{count} occurrences")
open(path, "w", encoding="latin-1").write(text.replace(find, replace))
EOF
}

# --- builds ---------------------------------------------------------------------------------
build_native() { (cd "$copy" && cmake --build --preset native -j8 >>"$1" 2>&1); }
run_suite() {  # suite, ctest regex, log
  local args=(--timeout 180)
  [[ -n $2 ]] && args+=(-R "$2")
  if [[ $1 == wine ]]; then
    (cd "$copy" && bash scripts/windows-leg.sh "${args[@]}" >>"$3" 2>&1)
  else
    build_native "$3" && (cd "$copy" && bash tests/run-tests.sh build/native "${args[@]}" >>"$3" 2>&1)
  fi
}

echo "mutants: configuring the copy in $copy"
(cd "$copy" && bash scripts/setup-native.sh >/dev/null && cmake --preset native >"$log/configure" 2>&1)
build_native "$log/configure" || { echo "mutants: the unchanged copy does not build ($log/configure)"; exit 2; }

# The unchanged tree must pass every suite the chosen entries use, with the same test choices.
declare -A baseline_done=()
for i in "${!names[@]}"; do
  [[ ${names[$i]} =~ $only ]] || continue
  key="${suites[$i]}|${tests[$i]}"
  [[ -n ${baseline_done[$key]:-} ]] && continue
  baseline_done[$key]=1
  if ! run_suite "${suites[$i]}" "${tests[$i]}" "$log/baseline"; then
    echo "mutants: the unchanged tree fails ${suites[$i]} tests '${tests[$i]}' ($log/baseline)"
    exit 2
  fi
done
echo "mutants: the unchanged tree passes ($(( $(date +%s) - start )) s)"

# --- the trial ------------------------------------------------------------------------------
report=()
survived=0 stale=0 caught=0 expected=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  [[ $name =~ $only ]] || continue
  target=$copy/${files[$i]}
  mutant_log=$log/$(echo "$name" | tr -c 'A-Za-z0-9\n' '-')
  t0=$(date +%s)
  if [[ ! -f $target ]]; then
    outcome="STALE (no file ${files[$i]})"; stale=$((stale + 1))
  else
    cp -p "$target" "$work/original"
    if ! why=$(mutate "$target" "${finds[$i]}" "${replaces[$i]}" 2>&1); then
      outcome="STALE (pattern in ${files[$i]}: $why)"; stale=$((stale + 1))
    elif [[ ${suites[$i]} == native ]] && ! build_native "$mutant_log"; then
      outcome="STALE (does not build: $mutant_log)"; stale=$((stale + 1))
    elif run_suite "${suites[$i]}" "${tests[$i]}" "$mutant_log"; then
      if [[ -n ${uncatchables[$i]} ]]; then
        outcome="survived, as listed: ${uncatchables[$i]}"; expected=$((expected + 1))
      else
        outcome="SURVIVED ($mutant_log)"; survived=$((survived + 1))
      fi
    elif ! grep -q 'tests failed out of' "$mutant_log"; then
      # The suite did not get as far as its tests (a cross build that failed, a gateway that
      # did not start): no verdict.
      outcome="NO RESULT ($mutant_log)"; stale=$((stale + 1))
    else
      outcome="caught"; caught=$((caught + 1))
      [[ -n ${uncatchables[$i]} ]] && outcome="caught (the list says it cannot be: update it)"
    fi
    cp -p "$work/original" "$target"
    touch "$target"
  fi
  line=$(printf '%-58s %-7s %4ss  %s' "$name" "${suites[$i]}" "$(( $(date +%s) - t0 ))" "$outcome")
  echo "$line"
  report+=("$line")
done
# Leave the copy's builds matching the unchanged tree.
build_native "$log/restore" || true

echo
echo "mutants report ($(date -u +%Y-%m-%dT%H:%MZ), $(git -C "$tree" rev-parse --short HEAD), $(( $(date +%s) - start )) s):"
printf '%s\n' "${report[@]}"
echo "caught $caught, survived $survived, uncatchable as listed $expected, stale or without result $stale"
if ((stale > 0)); then exit 2; fi
if ((survived > 0)); then exit 1; fi
exit 0
