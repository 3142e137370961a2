#!/usr/bin/env bash
# The dashboard in a real browser (headless chromium through chromedriver and selenium):
# after a demo walk it lists the session, the OTP sent and the certificate issued; "wrong
# password" armed from the page makes the demo's next login fail with the library's refusal text,
# and the live log shows the fault; no password and no OTP code ever shows. Screenshots are kept
# in <build>/sandbox/dashboard-screenshots.
#   dashboard_test.sh <sandbox-bin-dir> <port>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2
for tool in /usr/bin/chromium /usr/bin/chromedriver certutil; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (.ci/run installs the browser packages with scripts/setup-native.sh)"; exit 77; }
done
/usr/bin/python3 -c "import selenium" 2>/dev/null || { echo "SKIP: python3-selenium is missing"; exit 77; }
shots=$(cd "$bin/.." && pwd)/dashboard-screenshots
rm -rf "$shots"
browser_test=$(dirname "$0")/dashboard_test.py

start_sandbox
dashboard=$(cat "$data/control-address")/sandbox/
# The browser's own trust: a fresh NSS database in a home of its own, holding the sandbox CA.
export HOME=$work/home
mkdir -p "$HOME/.pki/nssdb"
certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password
certutil -d "sql:$HOME/.pki/nssdb" -A -t C,, -n brisolt-sandbox -i "$ca"

run_demo
[[ $demo_status -eq 0 ]] && pass "the demo walks" || { fail "the demo walk"; cat "$demo_out"; }
browse() { /usr/bin/python3 "$browser_test" "$1" "$dashboard" "$data" "$shots" A123456789 || failures=$((failures + 1)); }
browse walk
browse arm
run_demo
line=$(grep 'login' "$demo_out")
[[ $line == *"FAILED  errCode:001;errMsg:Login customer ID or password is wrong" ]] &&
  pass "the fault armed on the page makes the demo's login report the library's refusal" ||
  { fail "the login after the page's fault: $line"; cat "$demo_out"; }
browse log
stop_sandbox
ls "$shots"
finish
