"""The friendly layer: one Library per loaded library file, one Session per customer.

Thread rules kept here, once:
- Brisolt_Initialize, Brisolt_SetEnvironment and Brisolt_CreateInstance may run only while no
  other call into the library runs. They take the process-wide gate exclusively; every session
  call takes it shared, so session calls on different sessions run at the same time and the
  three wait for them (and they for the three).
- A session serves one call at a time: each Session has a lock of its own, held from the call
  to the reading of its error text, so that the text read is the one this call left.
"""

import collections
import ctypes
import threading

from . import _startup, _text, raw as _raw
from .enums import CertificateState, Environment, LoginOutcome, OtpChannel, OtpType
from .errors import BrisoltError

# The first signature buffer: a PKCS#7 signature with a certificate chain of a few
# certificates, in base64, fits well inside it.
SIGNATURE_CAPACITY = 64 * 1024
# The buffer doubles on the result 1 ("too small", with no size given) up to this, then gives up.
SIGNATURE_CAPACITY_LIMIT = 16 * 1024 * 1024


class _ProcessGate:
    """Shared for session calls, exclusive for start-up, environment and session creation."""

    def __init__(self):
        self._condition = threading.Condition()
        self._sharers = 0
        self._exclusive = False
        self._exclusive_waiting = 0

    def shared(self):
        return _Held(self._enter_shared, self._leave_shared)

    def exclusive(self):
        return _Held(self._enter_exclusive, self._leave_exclusive)

    def _enter_shared(self):
        with self._condition:
            # A waiting exclusive caller goes first, so that a stream of session calls cannot
            # hold off start-up for ever.
            while self._exclusive or self._exclusive_waiting:
                self._condition.wait()
            self._sharers += 1

    def _leave_shared(self):
        with self._condition:
            self._sharers -= 1
            if self._sharers == 0:
                self._condition.notify_all()

    def _enter_exclusive(self):
        with self._condition:
            self._exclusive_waiting += 1
            try:
                while self._exclusive or self._sharers:
                    self._condition.wait()
            finally:
                self._exclusive_waiting -= 1
            self._exclusive = True

    def _leave_exclusive(self):
        with self._condition:
            self._exclusive = False
            self._condition.notify_all()


class _Held:
    def __init__(self, enter, leave):
        self._enter, self._leave = enter, leave

    def __enter__(self):
        self._enter()

    def __exit__(self, *exc):
        self._leave()


# One gate for the process, whichever library copies it has loaded.
_gate = _ProcessGate()

Certificate = collections.namedtuple("Certificate", "serial_number common_name not_before not_after")
Certificate.__doc__ = "The selected certificate, as the signing component reports it (SN, CN, NTB, NTA)."


class Library:
    """The library loaded from ``path`` (default: the platform's file name, found by the
    system's search), its start-up, environment and sessions."""

    def __init__(self, path=None):
        self.raw = _raw.RawLibrary(path)
        self._sessions = {}

    def initialize(self, source):
        """Brisolt_Initialize: loads the signing component from the library's own directory.

        Calling it again after a success changes nothing (the first source text stays). A
        failure raises BrisoltError whose message says why (component not loadable, initWeb
        missing, memory) and whose ``system_code`` is the errno or last-error value the library
        left. On Windows, a DLL built to follow the system's code page is refused with BrisoltError
        before the call when this process's code page is not 950.
        """
        data = _text.encode(source, "source")
        _startup.check_text_code_page(self.raw.dll)
        with _gate.exclusive():
            result = self.raw.Brisolt_Initialize(data)
            reason = _startup.last_system_error()
        if result != 0:
            error = BrisoltError("Brisolt_Initialize", result, "", "", "Brisolt_Initialize",
                                 _startup.failure_reason(reason))
            error.system_code = reason
            raise error

    def set_environment(self, environment):
        """Brisolt_SetEnvironment: Environment.TEST or Environment.PRODUCTION (the default)."""
        value = Environment(environment)
        with _gate.exclusive():
            result = self.raw.Brisolt_SetEnvironment(int(value))
        if result != 0:
            raise BrisoltError("Brisolt_SetEnvironment", result, "", "", "Brisolt_SetEnvironment",
                               f"environment {int(value)} refused")

    def session(self, customer_id):
        """The session of this customer: made on first use, the same object afterwards.

        The library keeps one session per upper-cased customer ID for the life of the process
        and never releases it; a second Brisolt_CreateInstance for the same ID gives 1 and no
        handle, so the session is looked up here instead.
        """
        data = _text.encode(customer_id, "customer_id")
        key = _text.customer_key(customer_id)
        # A session already made needs no library call, so no wait for running calls.
        existing = self._sessions.get(key)
        if existing is not None:
            return existing
        with _gate.exclusive():
            existing = self._sessions.get(key)
            if existing is not None:
                return existing
            handle = ctypes.c_void_p()
            result = self.raw.Brisolt_CreateInstance(ctypes.byref(handle), data)
            if result == 0:
                session = Session(self, handle.value, key)
                self._sessions[key] = session
                return session
        if result == 1:
            raise BrisoltError("Brisolt_CreateInstance", result, "", "", "Brisolt_CreateInstance",
                               f"a session for {key!r} was made outside this Library object; "
                               "only its first handle reaches it")
        raise BrisoltError("Brisolt_CreateInstance", result, "", "", "Brisolt_CreateInstance",
                           "no session made: the library is not initialised (or memory ran out)")


class Session:
    """One customer's session. Obtain it with Library.session(); it lives as long as the process.

    Every method runs one library call under the session's lock and raises BrisoltError, with
    the error text read right after the call, when the call failed.
    """

    def __init__(self, library, handle, customer_key):
        self._library = library
        self._raw = library.raw
        self._handle = handle
        self._lock = threading.Lock()
        self.customer_id = customer_key

    @property
    def handle(self):
        """The raw handle, for the raw layer."""
        return self._handle

    # --- the calls ---------------------------------------------------------------------------

    def _call(self, name, *args, failed=lambda result: result == -1):
        """Runs one integer function; returns (result, error text or None)."""
        with self._lock, _gate.shared():
            result = getattr(self._raw, name)(self._handle, *args)
            error = None
            if failed(result):
                error = _text.decode(_raw.read_text(self._raw.GetErrorMsg(self._handle)))
        return result, error

    def _check(self, name, *args, fallback="the call failed and left no error text"):
        result, error = self._call(name, *args)
        if error is not None:
            raise BrisoltError.from_error_text(name, result, error, fallback)
        return result

    def _field(self, name):
        with self._lock, _gate.shared():
            return _raw.read_text(getattr(self._raw, name)(self._handle))

    def login(self, password):
        """Login. Returns LoginOutcome.LOGGED_IN, or PASSWORD_MUST_CHANGE (the gateway's "002",
        whose message error_text then holds); raises BrisoltError otherwise."""
        data = _text.encode(password, "password")
        result, error = self._call("Login", data, failed=lambda r: r not in (0, 2))
        if error is not None:
            raise BrisoltError.from_error_text("Login", result, error, "login failed")
        return LoginOutcome(result)

    def otp_type(self):
        """GetUserOTPType: looks the contacts up (user_phone, user_email) and says which exist."""
        return OtpType(self._check("GetUserOTPType"))

    def send_otp(self, channel, contact):
        """SendOTP to OtpChannel.SMS (the mobile number) or OtpChannel.EMAIL."""
        value = OtpChannel(channel)
        data = _text.encode(contact, "contact")
        self._check("SendOTP", int(value), data)

    def check_otp(self, code):
        """CheckOTP: confirms the code the customer typed."""
        self._check("CheckOTP", _text.encode(code, "code"))

    def certificate_state(self):
        """CorvaneQueryState: what the customer's certificate needs."""
        return CertificateState(self._check(
            "CorvaneQueryState", fallback="the component found a certificate with an empty serial number"))

    def corvane_invoke(self, operation):
        """CorvaneInvoke: "ApplyCert", "RenewCert" (both after check_otp) or "DeleteCert"."""
        self._check("CorvaneInvoke", _text.encode(operation, "operation"))

    def select_signer(self):
        """SelectSignerEx: selects the customer's certificate and returns what it says of it."""
        with self._lock, _gate.shared():
            result = self._raw.SelectSignerEx(self._handle)
            if result != 0:
                error = _text.decode(_raw.read_text(self._raw.GetErrorMsg(self._handle)))
            else:
                fields = [_text.decode(_raw.read_text(getattr(self._raw, name)(self._handle)))
                          for name in ("GetSN", "GetCN", "GetNTB", "GetNTA")]
        if result != 0:
            raise BrisoltError.from_error_text("SelectSignerEx", result, error, "no certificate selected")
        return Certificate(*fields)

    def open_cert(self):
        """OpenCert: tells the gateway the selected certificate was opened (when it needs to)."""
        self._check("OpenCert")

    def mid_web_url(self):
        """GetMIDwebURL: builds the address of the mobile-ID verification page."""
        with self._lock, _gate.shared():
            address = _raw.read_text(self._raw.GetMIDwebURL(self._handle))
            error = "" if address else _text.decode(_raw.read_text(self._raw.GetErrorMsg(self._handle)))
        if not address:
            raise BrisoltError.from_error_text("GetMIDwebURL", None, error, "no address built")
        return _text.decode(address)

    def sign_pkcs1(self, text, capacity=None):
        """SignPkcs1: the PKCS#1 signature of the text's code page 950 bytes, as base64 text."""
        return self._sign("SignPkcs1", text, capacity)

    def sign_pkcs7(self, text, capacity=None):
        """SignPkcs7: the PKCS#7 SignedData over the text's code page 950 bytes, as base64 text."""
        return self._sign("SignPkcs7", text, capacity)

    def _sign(self, name, text, capacity):
        data = _text.encode(text, "text")
        size = capacity or SIGNATURE_CAPACITY
        while True:
            buffer = (ctypes.c_ubyte * size)()
            length = ctypes.c_uint(size)
            result, error = self._call(name, data, buffer, ctypes.byref(length),
                                       failed=lambda r: r not in (0, 1))
            if result == 0:
                # Base64 text with no terminating zero: exactly `length` bytes.
                return bytes(buffer[:length.value]).decode("ascii", errors="replace")
            if result == 1:
                if size >= SIGNATURE_CAPACITY_LIMIT:
                    raise BrisoltError(name, result, "", "", name,
                                       f"the signature is larger than {SIGNATURE_CAPACITY_LIMIT} bytes")
                size = min(size * 2, SIGNATURE_CAPACITY_LIMIT)
                continue
            raise BrisoltError.from_error_text(name, result, error, "the component returned an empty signature")

    # --- the fields --------------------------------------------------------------------------

    @property
    def user_phone(self):
        """The mobile number from the last otp_type()."""
        return _text.decode(self._field("GetUserPhone"))

    @property
    def user_email(self):
        """The e-mail address from the last otp_type()."""
        return _text.decode(self._field("GetUserEmail"))

    @property
    def certificate(self):
        """The certificate of the last select_signer(); empty texts after a corvane_invoke()."""
        return Certificate(*(_text.decode(self._field(name)) for name in ("GetSN", "GetCN", "GetNTB", "GetNTA")))

    @property
    def session_id(self):
        """The gateway's session identifier from the last login. The library keeps it in the
        UTF-8 form its JSON reader holds, so it is decoded as UTF-8."""
        return self._field("GetSession").decode("utf-8", errors="replace")

    @property
    def error_text(self):
        """The error text the last call on this session left (empty after a success)."""
        return _text.decode(self._field("GetErrorMsg"))
