#!/usr/bin/env bash
# The sandbox's files, against what a local attacker can plant: links where the sandbox creates
# files, a CA without its name constraints, and a Corvane page that names a file instead of a
# serial number. Each case is one that the earlier code let through.
#   files_test.sh <sandbox-bin-dir> <port>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2

victim=$work/victim.txt
plant_victim() { printf 'precious\n' > "$victim"; }
victim_intact() { [[ $(cat "$victim") == precious ]]; }

# A link planted where the customer table's temporary file is made: the sandbox starts, makes a
# new file, and the link's target is untouched.
plant_victim
mkdir -m 700 "$work/data-link"
ln -s "$victim" "$work/data-link/customers.json.new"
start_sandbox --data-dir "$work/data-link"
victim_intact && [[ ! -L $data/customers.json && -s $data/customers.json ]] &&
  pass "a link at a temporary file's name is replaced, not written through" ||
  fail "the customer table was written through a planted link"

# A link planted as the OTP outbox: the code is not delivered through it (092), and the link's
# target is untouched.
ln -s "$victim" "$data/outbox.txt"
run_demo
grep -q 'send OTP .*FAILED  errCode:092;errMsg:SendOTP' "$demo_out" && victim_intact &&
  pass "the outbox is never appended to through a link (the send is refused with 092)" ||
  { fail "the OTP went through a planted outbox link"; cat "$demo_out"; }
stop_sandbox

# The data directory is made 0700, and a looser one of this user is tightened.
mkdir -m 755 "$work/data-loose"
start_sandbox --data-dir "$work/data-loose"
[[ $(stat -c %a "$data") == 700 && $(stat -c %a "$data/ca") == 700 ]] &&
  pass "the data directory and its CA directory are 0700" || fail "data directory mode $(stat -c %a "$data")"
stop_sandbox
ln -s "$work/data-loose" "$work/data-symlink"
timeout 20 "$server" --data-dir "$work/data-symlink" > "$work/symlink.out" 2>&1 &&
  fail "the sandbox ran on a data directory that is a link" ||
  { grep -q 'symbolic link' "$work/symlink.out" && pass "a data directory that is a link is refused"; } ||
  fail "a linked data directory: $(cat "$work/symlink.out")"

# A CA in the data directory without name constraints (made by someone else, or by hand) could
# vouch for any host once trusted: the sandbox refuses to use it.
mkdir -p -m 700 "$work/data-ca/ca"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Planted CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$work/data-ca/ca/ca-key.pem" -out "$work/data-ca/ca/ca.pem" 2>/dev/null
timeout 20 "$server" --data-dir "$work/data-ca" > "$work/ca.out" 2>&1 &&
  fail "the sandbox ran with a CA that has no name constraints" ||
  { grep -q 'not limited to localhost' "$work/ca.out" && pass "a CA without name constraints is refused"; } ||
  fail "the unconstrained CA: $(cat "$work/ca.out")"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Wide CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -addext "nameConstraints=critical,permitted;DNS:localhost,permitted;DNS:example.com" \
  -keyout "$work/data-ca/ca/ca-key.pem" -out "$work/data-ca/ca/ca.pem" 2>/dev/null
timeout 20 "$server" --data-dir "$work/data-ca" > "$work/ca.out" 2>&1 &&
  fail "the sandbox ran with a CA that vouches for example.com" ||
  { grep -q 'not limited to localhost' "$work/ca.out" && pass "a CA whose constraints permit more than loopback is refused"; } ||
  fail "the CA for example.com: $(cat "$work/ca.out")"

# The development component and a Corvane page that answers a path as a revoked serial: the
# component removes no file outside its store (nor any file not named by a hexadecimal serial).
mkdir -p "$work/page" "$work/cstore"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext subjectAltName=DNS:localhost \
  -keyout "$work/page/key.pem" -out "$work/page/cert.pem" 2>/dev/null
printf 'precious\n' > "$work/victim.cert.pem"
python3 - "$work/page" "$bin/libTessaron.so" "$work/cstore" <<'PY' && pass "a revoked serial that is a path is refused (T04) and removes nothing" || fail "the hostile serial"
import ctypes, http.server, json, os, ssl, struct, sys, threading
page, library, store = sys.argv[1:4]
answer = json.dumps({"errCode": "0", "errMsg": "", "revoked": ["../victim"]}).encode()
class Page(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Page)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(page + "/cert.pem", page + "/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
os.environ.update(TESSARON_STORE=store, TESSARON_CA_FILE=page + "/cert.pem", TESSARON_FAULTS="off")
component = ctypes.CDLL(library)
def component_string(text):
    data = text.encode("utf-16-le")
    block = ctypes.create_string_buffer(struct.pack("<I", len(data)) + data + b"\0\0")
    return block, ctypes.cast(ctypes.addressof(block) + 4, ctypes.c_void_p)
address = "https://localhost:%d/Corvane/Corvane?RAFunc=DeleteCert&MemberNo=A123456789&IdentifyNo=1" % server.server_port
keep, argument = component_string(address)
component.CorvaneInvoke.restype = ctypes.c_void_p
component.CorvaneInvoke.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
reply_pointer = component.CorvaneInvoke(0, 0, argument)
length = struct.unpack("<I", ctypes.string_at(reply_pointer - 4, 4))[0]
reply = json.loads(ctypes.string_at(reply_pointer, length).decode("utf-16-le"))
print("component reply:", reply)
victim = os.path.join(store, "..", "victim.cert.pem")
sys.exit(0 if reply["errCode"] == "T04" and os.path.exists(victim) else 1)
PY
finish
