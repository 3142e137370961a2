"""The whole flow against the sandbox: login, OTP, certificate, signatures, verification address.

    python3 example.py --library build/sandbox/sandbox-bin/libBrisoltLib.so \
        --sandbox-data build/sandbox/sandbox-data

Without --sandbox-data the OTP code is asked for on the terminal.
"""

import argparse
import pathlib
import re

import brisolt

parser = argparse.ArgumentParser()
parser.add_argument("--library", help="path of libBrisoltLib.so / BrisoltLib.dll")
parser.add_argument("--sandbox-data", help="the sandbox's data directory: the OTP code is read from its outbox")
parser.add_argument("--customer", default="A123456789")
parser.add_argument("--password", default="Sandbox-2468")
parser.add_argument("--out", help="a directory for order.txt, pkcs1.b64 and pkcs7.b64")
args = parser.parse_args()

library = brisolt.Library(args.library)
library.initialize("PyExample/1.0")
library.set_environment(brisolt.Environment.TEST)  # the sandbox issues test certificates
session = library.session(args.customer)

if session.login(args.password) is brisolt.LoginOutcome.PASSWORD_MUST_CHANGE:
    raise SystemExit(f"the password must be changed first: {session.error_text}")
print("logged in, session", session.session_id[:8])

contacts = session.otp_type()
channel = brisolt.OtpChannel.EMAIL if contacts is brisolt.OtpType.EMAIL else brisolt.OtpChannel.SMS
contact = session.user_email if channel is brisolt.OtpChannel.EMAIL else session.user_phone
session.send_otp(channel, contact)
if args.sandbox_data:
    outbox = pathlib.Path(args.sandbox_data, "outbox.txt").read_text()
    code = re.findall(rf" customer={session.customer_id} .* code=(\S+)", outbox)[-1]
else:
    code = input(f"OTP code sent to {contact}: ")
session.check_otp(code)
print("OTP confirmed")

state = session.certificate_state()
if state in (brisolt.CertificateState.APPLY, brisolt.CertificateState.INVALID):
    session.corvane_invoke("ApplyCert")
elif state is brisolt.CertificateState.RENEW:
    session.corvane_invoke("RenewCert")
print("certificate state", state.name, "->", session.certificate_state().name)

certificate = session.select_signer()
print("signer", certificate.serial_number, certificate.common_name, "valid to", certificate.not_after)
session.open_cert()

order = "委託單：買進 台積電 1000 股"
pkcs1 = session.sign_pkcs1(order)
pkcs7 = session.sign_pkcs7(order)
print(f"PKCS#1 {len(pkcs1)} and PKCS#7 {len(pkcs7)} characters of base64")
print("verification page", session.mid_web_url())

if args.out:
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "order.txt").write_bytes(order.encode("cp950"))  # the bytes that were signed
    (out / "pkcs1.b64").write_text(pkcs1)
    (out / "pkcs7.b64").write_text(pkcs7)
    (out / "serial.txt").write_text(certificate.serial_number)
print("example: done")
