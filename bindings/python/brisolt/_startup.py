"""What start-up checks and reports beyond Brisolt_Initialize's result.

- Why Brisolt_Initialize failed: the library leaves its reason in the calling thread's errno
  (POSIX) or last-error value (Windows), read right after the call.
- Which build is loaded (Windows): the DLL's version resource names its text code page setting,
  "system" or "950". A "system" build in a process whose ANSI code page is not 950 would read
  every Big5 text in that other code page and sign mojibake, so start-up refuses it.
"""

import ctypes
import errno
import os

from .errors import BrisoltError

TEXT_CODE_PAGE_KEY = "TextCodePage"

if os.name == "nt":
    _ENTRY_POINT_MISSING, _OUT_OF_MEMORY = 127, 8  # ERROR_PROC_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY
else:
    _ENTRY_POINT_MISSING, _OUT_OF_MEMORY = errno.ENOSYS, errno.ENOMEM


def last_system_error():
    """The code the last foreign call left: the library must have been loaded with use_errno
    and use_last_error (raw.RawLibrary does)."""
    return ctypes.get_last_error() if os.name == "nt" else ctypes.get_errno()


def failure_reason(code):
    """The words for a failed Brisolt_Initialize that left ``code``."""
    if os.name == "nt":
        described = ctypes.FormatError(code).strip()
    else:
        described = os.strerror(code)
    if code == _ENTRY_POINT_MISSING:
        what = "the signing component lacks its entry point initWeb"
        if os.name == "nt":
            what += " (or a DLL it imports lacks a function)"
    elif code == _OUT_OF_MEMORY:
        what = "memory ran out"
    else:
        what = "the signing component could not be loaded from the library's own directory"
    return f"start-up failed: {what} (system code {code}: {described})"


def text_code_page_setting(version_block):
    """The TextCodePage value of a version resource's bytes, or None when it names none.

    A String entry holds its key in UTF-16, a terminating zero, zero padding to the next
    32-bit boundary and then its value, zero-terminated.
    """
    key = (TEXT_CODE_PAGE_KEY + "\0").encode("utf-16-le")
    at = version_block.find(key)
    while at >= 0 and at % 2:
        at = version_block.find(key, at + 1)
    if at < 0:
        return None
    at += len(key)
    while version_block[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while end + 1 < len(version_block) and version_block[end:end + 2] != b"\0\0":
        end += 2
    return version_block[at:end].decode("utf-16-le")


def check_text_code_page(dll):
    """Raises ``BrisoltError`` naming the build to use when the loaded DLL follows the system's code
    page and this process's is not 950. Does nothing outside Windows, where the library always
    uses code page 950, and for a DLL whose resource names no setting (built before 1.0.1)."""
    if os.name != "nt":
        return
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel32.FindResourceW.restype = ctypes.c_void_p
    kernel32.FindResourceW.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    kernel32.SizeofResource.restype = ctypes.c_uint32
    kernel32.SizeofResource.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    kernel32.LoadResource.restype = ctypes.c_void_p
    kernel32.LoadResource.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    kernel32.LockResource.restype = ctypes.c_void_p
    kernel32.LockResource.argtypes = [ctypes.c_void_p]
    # VS_VERSION_INFO is resource 1 of type RT_VERSION (16).
    found = kernel32.FindResourceW(dll._handle, 1, 16)
    block = b""
    if found:
        loaded = kernel32.LoadResource(dll._handle, found)
        address = kernel32.LockResource(loaded) if loaded else None
        if address:
            block = ctypes.string_at(address, kernel32.SizeofResource(dll._handle, found))
    setting = text_code_page_setting(block)
    code_page = kernel32.GetACP()
    if setting == "system" and code_page != 950:
        raise BrisoltError("Brisolt_Initialize", None, "", "", "Brisolt_Initialize",
            f"this BrisoltLib.dll follows the system's code page, and this process's code page is "
            f"{code_page}, not 950: it would read every Big5 text as code page {code_page} and sign "
            f"another text. Use a BrisoltLib.dll built with BRISOLT_TEXT_CODE_PAGE=950, or set the "
            f"system's language for non-Unicode programs to Chinese (Traditional, Taiwan).")
