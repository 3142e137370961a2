"""Test fixtures: fresh library copies with the component double beside them, and the
loopback test gateway that tests/run-tests.sh starts.

The library's process-wide state never goes back, so every test that needs a library in its
first state gets a copy of the built file in a directory of its own, with a copy of the double
beside it. The double is steered through its control functions in the same loaded file that the
library loaded.
"""

import base64
import ctypes
import http.client
import json
import os
import shutil
import tempfile
import unittest

import brisolt

LIBRARY_FILE = os.environ.get("BRISOLT_TEST_LIBRARY_FILE", "")
COMPONENT_FILE = os.environ.get("BRISOLT_TEST_COMPONENT_FILE", "")

# The test build's service ports (CMakePresets.json "test-hosts").
GATEWAY, GATEWAY_TEST, QUERY, QUERY_TEST = 28443, 28444, 28445, 28446
CONTROL_PORT = 28440

# The code page 950 round-trip table that every binding's tests read.
ROUND_TRIP_TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "cp950_round_trip.tsv")


def round_trip_cases():
    """(text, outcome, refused position or None, note) for each row of the shared table; the
    outcome is "signed", "system" or "refused"."""
    cases = []
    with open(ROUND_TRIP_TABLE, encoding="utf-8") as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            text, outcome, note = line.rstrip("\n").split("\t")
            outcome, _, position = outcome.partition(" ")
            cases.append((text, outcome, int(position) if position else None, note))
    return cases


_copies = []  # never unloaded, never removed while the process runs: the sessions live on


def fresh_copy(with_component=True):
    """A directory with a copy of the library (and of the double); returns (library path, double path)."""
    if not LIBRARY_FILE or not COMPONENT_FILE:
        raise unittest.SkipTest("BRISOLT_TEST_LIBRARY_FILE and BRISOLT_TEST_COMPONENT_FILE are not set "
                                "(run the tests through ctest)")
    directory = tempfile.mkdtemp(prefix="brisolt-py-")
    _copies.append(directory)
    library = os.path.join(directory, os.path.basename(LIBRARY_FILE))
    shutil.copy2(LIBRARY_FILE, library)
    component = os.path.join(directory, os.path.basename(COMPONENT_FILE))
    if with_component:
        shutil.copy2(COMPONENT_FILE, component)
    return library, component


class ComponentDouble:
    """The double's control interface (tests/component_double/tessaron_double.h)."""

    def __init__(self, path):
        self.dll = ctypes.CDLL(path)
        d = self.dll
        for name, restype, argtypes in [
            ("TessaronDouble_Reset", None, []),
            ("TessaronDouble_SetReply", ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
            ("TessaronDouble_QueueReply", ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
            ("TessaronDouble_SetDelayMs", ctypes.c_int, [ctypes.c_char_p, ctypes.c_uint]),
            ("TessaronDouble_CallCount", ctypes.c_int, []),
            ("TessaronDouble_CallCountOf", ctypes.c_int, [ctypes.c_char_p]),
            ("TessaronDouble_CallEntry", ctypes.c_char_p, [ctypes.c_int]),
            ("TessaronDouble_StringArgUtf8", ctypes.c_char_p, [ctypes.c_int, ctypes.c_int]),
            ("TessaronDouble_LockedInsideMax", ctypes.c_int, []),
        ]:
            f = getattr(d, name)
            f.restype, f.argtypes = restype, argtypes

    def reply(self, entry, text):
        assert self.dll.TessaronDouble_SetReply(entry.encode(), json_bytes(text)) == 0

    def queue(self, entry, text):
        assert self.dll.TessaronDouble_QueueReply(entry.encode(), json_bytes(text)) == 0

    def delay(self, entry, milliseconds):
        assert self.dll.TessaronDouble_SetDelayMs(entry.encode(), milliseconds) == 0

    def count(self, entry=None):
        if entry is None:
            return self.dll.TessaronDouble_CallCount()
        return self.dll.TessaronDouble_CallCountOf(entry.encode())

    def string_args(self, entry):
        """The first string argument of every call of `entry`, as text."""
        found = []
        for call in range(self.count()):
            if self.dll.TessaronDouble_CallEntry(call) == entry.encode():
                found.append(self.dll.TessaronDouble_StringArgUtf8(call, 0).decode("utf-8"))
        return found

    def locked_inside_max(self):
        return self.dll.TessaronDouble_LockedInsideMax()


def json_bytes(value):
    """A reply as UTF-8: a dict is written as JSON, a str taken as it is."""
    text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
    return text.encode("utf-8")


class TestGateway:
    """The loopback test gateway, scripted through its control port."""

    def _call(self, method, path, message=None):
        body = json.dumps(message).encode() if message is not None else b""
        headers = {"Connection": "close"}
        token = os.environ.get("BRISOLT_TEST_GATEWAY_TOKEN")
        if token:
            headers["X-Brisolt-Run-Token"] = token
        if method != "GET":
            headers["Content-Type"] = "application/json"
        connection = http.client.HTTPConnection("127.0.0.1", CONTROL_PORT, timeout=60)
        try:
            connection.request(method, path, body=body if method != "GET" else None, headers=headers)
            response = connection.getresponse()
            answer = response.read()
        except OSError as e:
            raise RuntimeError(f"test gateway: {method} {path} failed ({e}); run the tests through "
                               "tests/run-tests.sh <build-dir>") from None
        finally:
            connection.close()
        if response.status != 200:
            raise RuntimeError(f"test gateway: {method} {path}: status {response.status}: {answer!r}")
        return answer

    def reset(self):
        self._call("POST", "/reset")

    def answer(self, port, body, status=200):
        """Queues an answer for the next request on `port`; `body` is bytes, a str (sent as code
        page 950) or a dict (written as JSON, then code page 950)."""
        if isinstance(body, dict):
            body = json.dumps(body, ensure_ascii=False)
        if isinstance(body, str):
            body = body.encode("cp950")
        self._call("POST", "/enqueue", {"port": port, "status": status, "body": base64.b64encode(body).decode(),
                                        "headers": [], "behaviour": "normal", "credentials": ""})

    def requests(self):
        """(port, path, body bytes) of every request since the last reset."""
        reply = json.loads(self._call("GET", "/requests"))
        return [(r["port"], r["path"].encode("latin-1"), base64.b64decode(r["body"])) for r in reply["requests"]]


gateway = TestGateway()


class LibraryTest(unittest.TestCase):
    """A fresh, initialised library copy with a session for CUSTOMER; the gateway reset."""

    CUSTOMER = "a123456789"

    def setUp(self):
        path, component_path = fresh_copy()
        self.library = brisolt.Library(path)
        self.library.initialize("PyHost 1")
        self.double = ComponentDouble(component_path)
        self.double.dll.TessaronDouble_Reset()
        gateway.reset()
        self.session = self.library.session(self.CUSTOMER)

    def log_in(self, session=None):
        gateway.answer(GATEWAY, {"Code": "000", "datas": {"SessionID": "S-1"}})
        self.assertEqual((session or self.session).login("pw"), brisolt.LoginOutcome.LOGGED_IN)
        gateway.reset()

    def select(self, cn="X", session=None):
        self.double.reply("selectSignerEx", {"errCode": "0", "sn": "01AB", "cn": cn,
                                             "ntb": "2026/01/01 00:00:00", "nta": "2027/01/01 00:00:00"})
        return (session or self.session).select_signer()
