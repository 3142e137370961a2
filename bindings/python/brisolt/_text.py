"""Texts in and out: code page 950 (Big5), strictly on the way in."""

from .errors import UnmappableTextError

CODE_PAGE = "cp950"


def encode(value, argument):
    """A str as the library's narrow text; None stays None (the library reads it as empty)."""
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"{argument}: a str is expected, not {type(value).__name__}")
    if "\0" in value:
        raise UnmappableTextError(argument, value, value.index("\0"), "a NUL character would end the text")
    try:
        data = value.encode(CODE_PAGE, errors="strict")
    except UnicodeEncodeError as e:
        raise UnmappableTextError(argument, value, e.start, "no code page 950 form for this character") from None
    # Python's cp950 encoder maps some characters one way onto others (the yen sign onto the
    # full-width yen sign, A244): valid bytes, but of another text, which the library would sign
    # or send with success. Only bytes that decode back to the same text go out.
    if data.decode(CODE_PAGE, errors="replace") != value:
        for position, character in enumerate(value):
            back = character.encode(CODE_PAGE).decode(CODE_PAGE, errors="replace")
            if back != character:
                raise UnmappableTextError(argument, value, position,
                                          f"code page 950 gives this character back as {back!r}")
    return data


def decode(data):
    """A narrow text the library returned (already copied), as a str.

    Bytes that are not code page 950 (none are expected) become U+FFFD rather than an error, so
    that reading a field never fails.
    """
    return data.decode(CODE_PAGE, errors="replace")


def customer_key(customer_id):
    """The customer ID as the library's session registry compares it: upper case.

    The library upper-cases a to z and, for a double-byte character, takes the character's
    Unicode upper case where code page 950 has it as a double-byte character too.
    """
    key = []
    for c in customer_id or "":
        if "a" <= c <= "z":
            c = c.upper()
        elif not c.isascii():
            upper = c.upper()
            if len(upper) == 1 and upper != c:
                try:
                    if len(upper.encode(CODE_PAGE)) == 2:
                        c = upper
                except UnicodeEncodeError:
                    pass
        key.append(c)
    return "".join(key)
