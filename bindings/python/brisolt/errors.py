"""The binding's error types."""


class BrisoltError(Exception):
    """A library call that failed, with what the library said about it.

    The library reports a failure in one text, "errCode:<code>;errMsg:<operation> <message>",
    read right after the failing call. Its parts:

    - ``code``: "999" for the library's own failures, otherwise the code the gateway or the
      signing component sent ("001", "E01", ...). The empty text when the call left no error
      text (see ``message`` then).
    - ``operation``: the operation word of the text. It can name a sub-step rather than the
      function called: "CheckCertStatus" or "SelectSignerEx" after CorvaneQueryState,
      "GetIdentifyNo" after CorvaneInvoke.
    - ``message``: the rest, decoded from code page 950. Gateway texts keep their JSON escapes
      as the gateway sent them (a literal ``\\u738b``, for instance).
    - ``function``: the library function that was called ("CorvaneQueryState").
    - ``result``: the integer it returned (None for the text functions).
    - ``text``: the whole error text as the library left it.
    """

    def __init__(self, function, result, text, code="", operation="", message=""):
        self.function = function
        self.result = result
        self.text = text
        self.code = code
        self.operation = operation
        self.message = message
        super().__init__(text if text else f"{function}: {message}")

    @classmethod
    def from_error_text(cls, function, result, text, fallback):
        """Parses the library's error text; ``fallback`` says what happened when it is empty."""
        prefix, separator = "errCode:", ";errMsg:"
        if text.startswith(prefix) and separator in text:
            code, rest = text[len(prefix):].split(separator, 1)
            operation, _, message = rest.partition(" ")
            return cls(function, result, text, code, operation, message)
        if not text:
            return cls(function, result, text, "", function, fallback)
        return cls(function, result, text, "", function, text)


class UnmappableTextError(ValueError):
    """A text argument the library cannot be given as it is; raised before any call.

    Every text goes to the library in code page 950 (Big5). A character that code page lacks is
    refused here rather than replaced by "?" or a look-alike, which would make the library
    sign, send or compare some other text. A NUL character is refused too: the library would
    see the text end there.
    """

    def __init__(self, argument, text, position, reason):
        self.argument = argument
        self.text = text
        self.position = position
        self.character = text[position]
        super().__init__(f"{argument}: {reason} at position {position} "
                         f"({self.character!r}, U+{ord(self.character):04X})")
