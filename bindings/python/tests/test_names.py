"""The binding's names against the C header's: one number, one name, in every language."""

import pathlib
import re
import unittest

import brisolt

HEADER = pathlib.Path(__file__).resolve().parents[3] / "include" / "BrisoltLib.h"


def header_constants():
    text = HEADER.read_text(encoding="ascii")
    return {name: int(value) for name, value in
            re.findall(r"^#define BRISOLT_([A-Z_]+) \(?(-?\d+)\)?", text, re.MULTILINE)}


class HeaderNamesTest(unittest.TestCase):
    def test_every_named_value_is_the_headers(self):
        constants = header_constants()
        enums = {
            "ENVIRONMENT": brisolt.Environment,
            "LOGIN": brisolt.LoginOutcome,
            "OTP_TYPE": brisolt.OtpType,
            "OTP_CHANNEL": brisolt.OtpChannel,
            "CERTIFICATE_STATE": brisolt.CertificateState,
        }
        for prefix, enum in enums.items():
            from_header = {name[len(prefix) + 1:]: value for name, value in constants.items()
                           if name.startswith(prefix + "_")}
            with self.subTest(prefix=prefix):
                self.assertTrue(from_header, f"the header names no BRISOLT_{prefix}_ value")
                self.assertEqual({member.name: int(member) for member in enum}, from_header)

    def test_the_version_is_the_headers(self):
        constants = header_constants()
        version = tuple(constants[f"VERSION_{part}"] for part in ("MAJOR", "MINOR", "PATCH"))
        self.assertEqual(brisolt.__version__, "%d.%d.%d" % version)

    def test_the_raw_layer_imports_as_the_readme_names_it(self):
        import brisolt.raw
        from brisolt.raw import RawLibrary, read_text

        self.assertIs(brisolt.raw.RawLibrary, RawLibrary)
        self.assertEqual(len(brisolt.raw.PROTOTYPES), 22)
        self.assertEqual(read_text(0), b"")


if __name__ == "__main__":
    unittest.main()
