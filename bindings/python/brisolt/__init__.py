"""BrisoltLib for Python: login, OTP, the certificate life cycle and signatures.

    import brisolt
    library = brisolt.Library("/path/to/libBrisoltLib.so")
    library.initialize("MyApp/1.0")
    session = library.session("A123456789")
    session.login("password")

The raw layer (the 22 functions as declared in BrisoltLib.h) is ``brisolt.raw``.
"""

from . import raw
from ._version import __version__
from .enums import CertificateState, Environment, LoginOutcome, OtpChannel, OtpType
from .errors import BrisoltError, UnmappableTextError
from .library import SIGNATURE_CAPACITY, Certificate, Library, Session

__all__ = [
    "BrisoltError", "Certificate", "CertificateState", "Environment", "Library", "LoginOutcome",
    "OtpChannel", "OtpType", "SIGNATURE_CAPACITY", "Session", "UnmappableTextError", "raw", "__version__",
]
