"""The binding over a real library copy, the component double and the loopback test gateway."""

import ctypes
import errno
import threading
import unittest

import brisolt
from brisolt import BrisoltError, CertificateState, LoginOutcome, OtpChannel, OtpType, UnmappableTextError

from .support import GATEWAY, GATEWAY_TEST, QUERY, ComponentDouble, LibraryTest, fresh_copy, gateway, round_trip_cases


class Big5Test(LibraryTest):
    def test_chinese_texts_go_out_as_code_page_950(self):
        gateway.answer(GATEWAY, {"Code": "000", "datas": {"SessionID": "S-1"}})
        self.assertEqual(self.session.login("密碼王"), LoginOutcome.LOGGED_IN)
        [(port, path, body)] = gateway.requests()
        self.assertEqual(port, GATEWAY)
        self.assertIn('"Password":"密碼王"'.encode("cp950"), body)

    def test_a_chinese_common_name_comes_back(self):
        certificate = self.select(cn="王小明")
        self.assertEqual(certificate.common_name, "王小明")
        self.assertEqual(self.session.certificate.common_name, "王小明")
        self.assertEqual(certificate.serial_number, "01AB")

    def test_the_text_signed_is_the_text_given(self):
        self.double.reply("signPkcs1", {"errCode": "0", "signature": "U0lH"})
        # 許 and 功 have the trail byte 0x5C, a reverse solidus in ASCII.
        order = "委託單：買進 台積電 許功蓋 1000 股"
        self.assertEqual(self.session.sign_pkcs1(order), "U0lH")
        self.assertEqual(self.double.string_args("signPkcs1"), [order])

    def test_chinese_error_messages_from_the_gateway_and_the_component(self):
        gateway.answer(GATEWAY, {"Code": "001", "Message": "密碼錯誤"})
        with self.assertRaises(BrisoltError) as refused:
            self.session.login("pw")
        self.assertEqual(refused.exception.message, "密碼錯誤")
        self.double.reply("signPkcs7", {"errCode": "T21", "errMsg": "簽章失敗"})
        with self.assertRaises(BrisoltError) as failed:
            self.session.sign_pkcs7("x")
        self.assertEqual(failed.exception.message, "簽章失敗")
        self.assertEqual(self.session.error_text, "errCode:T21;errMsg:SignPkcs7 簽章失敗")

    def test_gateway_escapes_are_kept_as_sent(self):
        gateway.answer(GATEWAY, b'{"Code":"001","Message":"\\u738b"}')
        with self.assertRaises(BrisoltError) as refused:
            self.session.login("pw")
        self.assertEqual(refused.exception.message, "\\u738b")


class UnmappableTextTest(LibraryTest):
    def test_is_refused_before_any_call(self):
        self.log_in()
        cases = [
            ("password", lambda: self.session.login("pässword")),
            ("code", lambda: self.session.check_otp("12\u00e93")),
            ("contact", lambda: self.session.send_otp(OtpChannel.EMAIL, "ü@b.tw")),
            ("operation", lambda: self.session.corvane_invoke("ApplyCert\u2009")),
            ("text", lambda: self.session.sign_pkcs1("buy 😀")),
            ("text", lambda: self.session.sign_pkcs7("賣出 \u0301")),
            ("text", lambda: self.session.sign_pkcs7("a\0b")),  # the library would sign "a"
            ("customer_id", lambda: self.library.session("Ä1")),
            ("source", lambda: self.library.initialize("Höst")),
        ]
        for argument, call in cases:
            with self.subTest(argument=argument), self.assertRaises(UnmappableTextError) as refused:
                call()
            self.assertEqual(refused.exception.argument, argument)
        self.assertEqual(gateway.requests(), [])
        self.assertEqual(self.double.count(), 0)

    def test_names_the_character_and_its_place(self):
        with self.assertRaises(UnmappableTextError) as refused:
            self.session.sign_pkcs7("訂單é")
        self.assertEqual((refused.exception.position, refused.exception.character), (2, "é"))
        self.assertIn("U+00E9", str(refused.exception))

    def test_only_texts_that_decode_back_unchanged_go_out(self):
        # The shared table: characters the codec maps one way onto others are refused where
        # they stand; the rest is signed as given.
        self.double.reply("signPkcs7", {"errCode": "0", "signature": "U0lH"})
        signed = []
        for text, outcome, position, note in round_trip_cases():
            with self.subTest(note):
                if outcome == "system":
                    try:
                        self.session.sign_pkcs7(text)
                        signed.append(text)
                    except BrisoltError as e:
                        self.assertEqual(e.text, "errCode:999;errMsg:SignPkcs7 Invalid Data")
                elif outcome == "signed":
                    self.assertEqual(self.session.sign_pkcs7(text), "U0lH")
                    signed.append(text)
                else:
                    with self.assertRaises(UnmappableTextError) as refused:
                        self.session.sign_pkcs7(text)
                    self.assertEqual((refused.exception.argument, refused.exception.position), ("text", position))
                    self.assertIn("gives this character back as", str(refused.exception))
        self.assertEqual(self.double.string_args("signPkcs7"), signed)

    def test_a_text_of_another_type_is_refused_too(self):
        with self.assertRaises(TypeError):
            self.session.sign_pkcs7(b"\xa4\xa4")


class TooSmallRaw:
    """The real raw layer, except that both signatures always answer 1 ("too small") and note
    the capacity stated and the size of the buffer given with it."""

    def __init__(self, raw):
        self._raw = raw
        self.capacities = []
        self.buffers = []

    def __getattr__(self, name):
        return getattr(self._raw, name)

    def _too_small(self, handle, data, buffer, length):
        self.capacities.append(length._obj.value)
        self.buffers.append(ctypes.sizeof(buffer))
        if len(self.capacities) > 40:
            raise AssertionError("asked for a signature again and again")
        return 1

    SignPkcs1 = SignPkcs7 = _too_small


class SignatureTest(LibraryTest):
    def test_a_large_signature_grows_the_buffer_until_it_fits(self):
        capacity = brisolt.SIGNATURE_CAPACITY
        cases = [
            ("fits", capacity, 1),
            ("one byte more", capacity + 1, 2),
            ("four times", 3 * capacity + 5, 3),
        ]
        for name, size, calls in cases:
            with self.subTest(name):
                self.double.dll.TessaronDouble_Reset()
                signature = ("MIIB" * (size // 4 + 1))[:size]
                self.double.reply("signPkcs7", {"errCode": "0", "signature": signature})
                self.assertEqual(self.session.sign_pkcs7("order"), signature)
                self.assertEqual(self.double.count("signPkcs7"), calls)

    def test_a_given_capacity_is_the_first_one(self):
        self.double.reply("signPkcs1", {"errCode": "0", "signature": "A" * 100})
        self.assertEqual(self.session.sign_pkcs1("order", capacity=16), "A" * 100)
        self.assertEqual(self.double.count("signPkcs1"), 4)  # 16, 32, 64, 128

    def test_a_component_that_always_answers_too_small_meets_the_buffer_limit(self):
        limit = brisolt.library.SIGNATURE_CAPACITY_LIMIT
        doubling = [brisolt.SIGNATURE_CAPACITY << k for k in range(9)]
        cases = [
            ("the first capacity", None, doubling),
            ("a capacity that does not double onto the limit", 100000,
             [100000 << k for k in range(8)] + [limit]),
            ("the limit itself", limit, [limit]),
            ("past the limit", 2 * limit, [2 * limit]),
        ]
        self.assertEqual(doubling[-1], limit)
        for name, capacity, sizes in cases:
            for function in ("sign_pkcs1", "sign_pkcs7"):
                with self.subTest(name, function=function):
                    raw = TooSmallRaw(self.library.raw)
                    self.session._raw = raw
                    try:
                        with self.assertRaises(BrisoltError) as failed:
                            getattr(self.session, function)("order", capacity=capacity)
                    finally:
                        self.session._raw = self.library.raw
                    self.assertEqual(failed.exception.result, 1)
                    self.assertIn(f"larger than {limit} bytes", failed.exception.message)
                    self.assertEqual(raw.capacities, sizes)
                    self.assertEqual(raw.buffers, sizes)

    def test_an_empty_signature_is_an_error_without_a_text(self):
        self.double.reply("signPkcs1", {"errCode": "0", "signature": ""})
        with self.assertRaises(BrisoltError) as failed:
            self.session.sign_pkcs1("order")
        e = failed.exception
        self.assertEqual((e.function, e.result, e.code, e.operation, e.text), ("SignPkcs1", -1, "", "SignPkcs1", ""))
        self.assertIn("empty signature", e.message)


class ErrorTest(LibraryTest):
    def fields(self, e):
        return e.function, e.result, e.code, e.operation, e.message

    def test_a_gateway_refusal(self):
        gateway.answer(GATEWAY, {"Code": "001", "Message": "wrong password"})
        with self.assertRaises(BrisoltError) as refused:
            self.session.login("pw")
        self.assertEqual(self.fields(refused.exception), ("Login", -1, "001", "Login", "wrong password"))
        self.assertEqual(str(refused.exception), "errCode:001;errMsg:Login wrong password")

    def test_a_component_refusal(self):
        self.double.reply("selectSignerEx", {"errCode": "77", "errMsg": "no cert"})
        with self.assertRaises(BrisoltError) as refused:
            self.session.select_signer()
        self.assertEqual(self.fields(refused.exception), ("SelectSignerEx", -1, "77", "SelectSignerEx", "no cert"))

    def test_the_library_own_failures_and_sub_steps(self):
        self.double.reply("CorvaneQueryState", {"suggestAction": "None"})
        self.select()
        gateway.answer(GATEWAY, {"Code": "000", "datas": []})
        cases = [
            (self.session.otp_type, ("GetUserOTPType", -1, "999", "GetUserOTPType", "Not Initialize")),
            (self.session.certificate_state,
             ("CorvaneQueryState", -1, "999", "CheckCertStatus", "No Situation")),
            (lambda: self.session.corvane_invoke("ApplyCert"),
             ("CorvaneInvoke", -1, "999", "CorvaneInvoke", "Not Initialize")),
        ]
        for call, expected in cases:
            with self.subTest(expected[0]), self.assertRaises(BrisoltError) as failed:
                call()
            self.assertEqual(self.fields(failed.exception), expected)

    def test_an_identify_number_refusal_names_its_sub_step(self):
        gateway.answer(QUERY, {"Code": "101", "Msg": "HashKey"})
        with self.assertRaises(BrisoltError) as refused:
            self.session.corvane_invoke("DeleteCert")
        self.assertEqual((refused.exception.function, refused.exception.operation),
                         ("CorvaneInvoke", "GetIdentifyNo"))
        self.assertEqual(self.double.count("CorvaneInvoke"), 0)


class FlowTest(LibraryTest):
    def test_the_whole_flow_with_named_values(self):
        gateway.answer(GATEWAY, {"Code": "002", "Message": "請變更密碼"})
        self.assertEqual(self.session.login("old"), LoginOutcome.PASSWORD_MUST_CHANGE)
        self.assertEqual(self.session.error_text, "errCode:002;errMsg:Login 請變更密碼")
        self.log_in()
        self.assertEqual(self.session.session_id, "S-1")

        gateway.answer(GATEWAY, {"Code": "000", "datas": {"CustContact": {"TelMobile": "0912345678",
                                                                           "Email": "a@b.tw"}}})
        self.assertEqual(self.session.otp_type(), OtpType.BOTH)
        self.assertEqual((self.session.user_phone, self.session.user_email), ("0912345678", "a@b.tw"))
        gateway.answer(GATEWAY, {"Code": "000"})
        self.session.send_otp(OtpChannel.SMS, self.session.user_phone)
        gateway.answer(GATEWAY, {"Code": "000"})
        self.session.check_otp("123456")

        self.double.reply("CorvaneQueryState", {"suggestAction": "Apply"})
        self.assertEqual(self.session.certificate_state(), CertificateState.APPLY)
        # "Msg" holds the page parameters, each member followed by a comma.
        names = ["BusinessNo", "APIVersion", "VerifyNo", "HashKeyNo", "ReturnParams", "MemberNo", "RAFunc",
                 "IdentifyNo"]
        message = "{" + "".join(f'"{name}":"{i}",' for i, name in enumerate(names, 1)) + "}"
        gateway.answer(QUERY, {"Code": "000", "Msg": message, "CorvaneURL": "P/"})
        self.double.reply("CorvaneInvoke", {"errCode": "0"})
        self.session.corvane_invoke("ApplyCert")

        self.select()
        gateway.answer(GATEWAY, {"Code": "000", "datas": [{"Situation": "GY"}]})
        self.session.open_cert()
        self.double.reply("signPkcs7", {"errCode": "0", "signature": "MIIB"})
        self.assertEqual(self.session.sign_pkcs7("order"), "MIIB")
        address = self.session.mid_web_url()
        self.assertIn("IDNO=A123456789&HashKey=", address)
        self.assertTrue(address.endswith("&Source=PyHost 1"))

    def test_certificate_states(self):
        self.select()
        cases = [("None", "GY", CertificateState.NONE), ("Renew", "GY", CertificateState.RENEW),
                 ("None", "GE", CertificateState.INVALID), ("Renew", "GS", CertificateState.SUSPENDED)]
        for advice, situation, state in cases:
            with self.subTest(advice=advice, situation=situation):
                self.double.reply("CorvaneQueryState", {"suggestAction": advice})
                gateway.answer(GATEWAY, {"Code": "000", "datas": [{"Situation": situation}]})
                self.assertEqual(self.session.certificate_state(), state)

    def test_the_environment(self):
        self.library.set_environment(brisolt.Environment.TEST)
        gateway.answer(GATEWAY_TEST, {"Code": "000", "datas": {"SessionID": "T"}})
        self.session.login("pw")
        self.assertEqual([port for port, _, _ in gateway.requests()], [GATEWAY_TEST])
        with self.assertRaises(ValueError):
            self.library.set_environment(2)


class StartUpTest(unittest.TestCase):
    def test_without_the_component_start_up_fails_and_no_session_is_made(self):
        path, _ = fresh_copy(with_component=False)
        library = brisolt.Library(path)
        with self.assertRaises(BrisoltError) as failed:
            library.initialize("x")
        self.assertEqual((failed.exception.function, failed.exception.result), ("Brisolt_Initialize", -1))
        # Why, from the errno the library left: in words and as the number.
        self.assertEqual(failed.exception.system_code, errno.ENOENT)
        self.assertIn("could not be loaded from the library's own directory", failed.exception.message)
        self.assertIn("No such file or directory", failed.exception.message)
        with self.assertRaises(BrisoltError) as refused:
            library.session("A1")
        self.assertIn("not initialised", refused.exception.message)

    def test_a_component_file_the_loader_refuses_is_told_apart(self):
        path, component = fresh_copy(with_component=False)
        with open(component, "wb") as file:
            file.write(b"not a library\n")
        with self.assertRaises(BrisoltError) as failed:
            brisolt.Library(path).initialize("x")
        self.assertEqual(failed.exception.system_code, errno.ELIBBAD)


class SessionObjectTest(LibraryTest):
    def test_the_same_customer_gets_the_same_session(self):
        first = self.library.session("x1y2z3")
        self.assertIs(self.library.session("X1Y2Z3"), first)
        self.assertIs(self.library.session("x1Y2z3"), first)
        self.assertEqual(first.customer_id, "X1Y2Z3")
        # Beneath, the library makes no second session: it answers 1 and writes no handle.
        handle = ctypes.c_void_p()
        self.assertEqual(self.library.raw.Brisolt_CreateInstance(ctypes.byref(handle), b"X1Y2Z3"), 1)
        self.assertIsNone(handle.value)

    def test_every_letter_a_to_z_is_folded_and_nothing_beside_them(self):
        # Every letter, in one ID and each alone; the characters just outside a to z, and
        # their upper-case neighbours, are other customers.
        lower = "abcdefghijklmnopqrstuvwxyz"
        first = self.library.session(lower)
        self.assertIs(self.library.session(lower.upper()), first)
        self.assertEqual(first.customer_id, lower.upper())
        for letter in lower:
            with self.subTest(letter):
                self.assertIs(self.library.session(letter.upper() + "-1"), self.library.session(letter + "-1"))
        beside = ["`1", "@1", "{1", "[1"]
        sessions = [self.library.session(id) for id in beside]
        self.assertEqual(len(set(map(id, sessions))), len(beside))
        self.assertEqual([s.customer_id for s in sessions], beside)
        # Full-width letters are folded as the library folds them.
        self.assertIs(self.library.session("\uff41\uff5a1"), self.library.session("\uff21\uff3a1"))

    def test_a_second_session_object_shares_the_first_ones_state(self):
        gateway.answer(GATEWAY, {"Code": "000", "datas": {"SessionID": "S-7"}})
        self.library.session("b1").login("pw")
        self.assertEqual(self.library.session("B1").session_id, "S-7")
        self.assertIsNot(self.library.session("b2"), self.library.session("b1"))

    def test_a_session_made_outside_the_binding_cannot_be_reached(self):
        handle = ctypes.c_void_p()
        self.assertEqual(self.library.raw.Brisolt_CreateInstance(ctypes.byref(handle), b"RAW1"), 0)
        with self.assertRaises(BrisoltError) as refused:
            self.library.session("raw1")
        self.assertEqual(refused.exception.result, 1)


class ConcurrencyTest(LibraryTest):
    def run_threads(self, *targets):
        errors = []

        def guarded(target):
            try:
                target()
            except BaseException as e:  # reported in the test's thread
                errors.append(e)

        threads = [threading.Thread(target=guarded, args=(t,)) for t in targets]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(errors, [])

    def test_two_sessions_sign_at_the_same_time(self):
        self.double.delay("signPkcs7", 2)
        self.double.reply("signPkcs7", {"errCode": "0", "signature": "U0lH"})
        self.double.reply("selectSignerEx", {"errCode": "0", "sn": "1", "cn": "王", "ntb": "a", "nta": "b"})
        sessions = [self.library.session("p1"), self.library.session("p2")]
        results = {s.customer_id: [] for s in sessions}

        def work(session):
            def run():
                for i in range(20):
                    self.assertEqual(session.select_signer().common_name, "王")
                    results[session.customer_id].append(session.sign_pkcs7(f"{session.customer_id} 訂單 {i}"))
            return run

        self.run_threads(*(work(s) for s in sessions))
        self.assertEqual({k: len(v) for k, v in results.items()}, {"P1": 20, "P2": 20})
        signed = sorted(self.double.string_args("signPkcs7"))
        self.assertEqual(signed, sorted(f"{c} 訂單 {i}" for c in ("P1", "P2") for i in range(20)))
        self.assertEqual(self.double.locked_inside_max(), 1)

    def test_one_session_from_two_threads_keeps_each_call_its_own_error_text(self):
        # Without the session's lock a success on one thread would empty the error text that a
        # refusal on the other thread is about to read.
        self.double.reply("signPkcs1", {"errCode": "0", "signature": "U0lH"})
        self.double.reply("signPkcs7", {"errCode": "7", "errMsg": "busy"})

        def succeed():
            for _ in range(300):
                self.session.sign_pkcs1("a")

        def refuse():
            for _ in range(300):
                with self.assertRaises(BrisoltError) as refused:
                    self.session.sign_pkcs7("b")
                self.assertEqual((refused.exception.code, refused.exception.message), ("7", "busy"))

        self.run_threads(succeed, refuse)

    def test_session_creation_waits_for_running_calls(self):
        self.double.delay("CorvaneQueryState", 300)
        self.double.reply("CorvaneQueryState", {"suggestAction": "Apply"})
        order = []
        query = self.library.raw.CorvaneQueryState

        def recorded_query(handle):
            result = query(handle)
            order.append("query returned")
            return result

        self.library.raw.CorvaneQueryState = recorded_query

        def create():
            while self.double.count("CorvaneQueryState") == 0:
                threading.Event().wait(0.005)
            self.library.session("later")
            order.append("created")

        self.run_threads(self.session.certificate_state, create)
        self.assertEqual(order, ["query returned", "created"])

if __name__ == "__main__":
    unittest.main()
