"""The library's small integer values, named."""

import enum


class Environment(enum.IntEnum):
    """Which set of service addresses the process uses; production until switched."""

    TEST = 0
    PRODUCTION = 1


class LoginOutcome(enum.IntEnum):
    """What a login that was not refused outright gives."""

    LOGGED_IN = 0
    # The gateway answered "002": the customer must change the password first. The session is
    # not logged in; Session.error_text holds the gateway's message.
    PASSWORD_MUST_CHANGE = 2


class OtpType(enum.IntEnum):
    """Which contacts the brokerage holds for the customer (GetUserOTPType)."""

    MOBILE = 0  # a mobile number only
    EMAIL = 1  # an e-mail address only
    BOTH = 2


class OtpChannel(enum.IntEnum):
    """Where SendOTP sends the code (its nFunc argument)."""

    SMS = 1
    EMAIL = 2


class CertificateState(enum.IntEnum):
    """What the customer's certificate needs (CorvaneQueryState)."""

    NONE = 0  # nothing: the certificate is there and in order
    APPLY = 1  # the component finds no certificate: apply for one ("ApplyCert")
    RENEW = 2  # the certificate is near its end: renew it ("RenewCert")
    # The gateway holds the certificate as unknown, expired or revoked (situation NN, GE, CE,
    # EE, GR, CR or ER), though the component still finds it.
    INVALID = 3
    # The gateway holds the certificate as suspended (situation GS, CS or ES).
    SUSPENDED = 4
