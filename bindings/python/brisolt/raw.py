"""The raw layer: the library's 22 functions exactly as the header declares them.

Nothing here converts, copies, locks or raises: an input text is a ``bytes`` object (or None),
a returned ``const char*`` is a bare address (an ``int``, never None), and every integer result
comes back as the library gave it. The friendly layer in ``brisolt.library`` is built on this;
use it directly only to do what the friendly layer does not.

Calling convention: every function is cdecl (the caller removes the arguments), so the library
is loaded with ``ctypes.CDLL`` on every platform. ``ctypes.WinDLL`` would call it as stdcall and
corrupt the stack of a 32-bit process.
"""

import ctypes
import os
import sys

_c_int = ctypes.c_int
_c_char_p = ctypes.c_char_p
# A returned text as an address: c_char_p as a result type would hand back a bytes copy and
# hide the pointer, and c_void_p keeps "the library owns this" visible. Never free it.
_text = ctypes.c_void_p
_handle = ctypes.c_void_p
_handle_out = ctypes.POINTER(ctypes.c_void_p)
_buffer = ctypes.POINTER(ctypes.c_ubyte)
_length = ctypes.POINTER(ctypes.c_uint)

# name: (result type, argument types), in the header's order.
PROTOTYPES = {
    "Brisolt_Initialize": (_c_int, [_c_char_p]),
    "Brisolt_SetEnvironment": (_c_int, [_c_int]),
    "Brisolt_CreateInstance": (_c_int, [_handle_out, _c_char_p]),
    "Login": (_c_int, [_handle, _c_char_p]),
    "GetUserOTPType": (_c_int, [_handle]),
    "GetUserPhone": (_text, [_handle]),
    "GetUserEmail": (_text, [_handle]),
    "GetMIDwebURL": (_text, [_handle]),
    "SendOTP": (_c_int, [_handle, _c_int, _c_char_p]),
    "CheckOTP": (_c_int, [_handle, _c_char_p]),
    "CorvaneQueryState": (_c_int, [_handle]),
    "CorvaneInvoke": (_c_int, [_handle, _c_char_p]),
    "SelectSignerEx": (_c_int, [_handle]),
    "OpenCert": (_c_int, [_handle]),
    "SignPkcs1": (_c_int, [_handle, _c_char_p, _buffer, _length]),
    "SignPkcs7": (_c_int, [_handle, _c_char_p, _buffer, _length]),
    "GetSN": (_text, [_handle]),
    "GetCN": (_text, [_handle]),
    "GetNTB": (_text, [_handle]),
    "GetNTA": (_text, [_handle]),
    "GetSession": (_text, [_handle]),
    "GetErrorMsg": (_text, [_handle]),
}


def default_library_name():
    """The library a wheel placed in this package, or else the library's file name on this
    platform, for the system's own search."""
    name = "BrisoltLib.dll" if os.name == "nt" else "libBrisoltLib.so"
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    return bundled if os.path.isfile(bundled) else name


class RawLibrary:
    """One loaded library file and its 22 functions, as attributes of the same names."""

    def __init__(self, path=None):
        if os.name == "nt" and sys.maxsize > 2**32:
            raise OSError("BrisoltLib.dll is a 32-bit DLL: run it from a 32-bit (x86) Python")
        self.path = path or default_library_name()
        # errno and the last-error value kept per call: Brisolt_Initialize leaves its reason
        # there (brisolt._startup reads it).
        self.dll = ctypes.CDLL(self.path, use_errno=True, use_last_error=True)
        for name, (restype, argtypes) in PROTOTYPES.items():
            function = getattr(self.dll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)


def read_text(address):
    """Copies a text the library returned, at once: it stays valid only until its field changes.

    The library never returns a null pointer; a null reads as the empty text all the same.
    """
    return ctypes.string_at(address) if address else b""
