#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the JSON texts the tests use.

The answers and replies are taken from the raw string literals of tests/operations,
tests/component, tests/frame and tests/unit; each target gets them in its own input layout (see the
comment at the top of each *_fuzzer.cpp). Run from anywhere; it rewrites the corpus files.
"""
import hashlib
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def test_texts():
    texts = set()
    for folder in ("operations", "component", "frame", "unit"):
        for source in sorted((ROOT / "tests" / folder).glob("*.cpp")):
            for match in re.finditer(r'R"\((.*?)\)"', source.read_text(encoding="utf-8", errors="replace"), re.S):
                text = match.group(1)
                if text.lstrip()[:1] in ("{", "[") and len(text) < 600:
                    texts.add(text.encode("utf-8"))
    return sorted(texts)


def escaped(key, value):
    return '\\"%s\\":\\"%s\\",' % (key, value)


KEYS = ["IdentifyNo", "BusinessNo", "APIVersion", "VerifyNo", "HashKeyNo", "ReturnParams", "MemberNo", "RAFunc"]
STANDARD_MSG = "{" + "".join(escaped(k, str(i + 1)) for i, k in enumerate(KEYS)) + "}"
IDENTIFY_ANSWERS = [
    '{"Code":"000","Msg":"%s","CorvaneURL":"P/"}' % STANDARD_MSG,
    '{"Code":"000","Msg":"%s"}' % STANDARD_MSG,
    '{"Code":"000","Msg":"{%s}","CorvaneURL":"P/"}' % escaped("IdentifyNo", "A1"),
    '{"Code":"001","Msg":"busy"}',
    '{"Code":"001"}',
    '{"Code":000,"Msg":"%s","CorvaneURL":"https://c.example/"}' % STANDARD_MSG.replace("\\\"RAFunc\\\":\\\"8\\\",", "\\\"RAFunc\\\":\\\"8\\\""),
]
MSG_TEXTS = [STANDARD_MSG, escaped("ReturnParams", "abc,d"), escaped("ReturnParams", "a,b"), "K:,", "K,:\\\"abc",
             '\\"RAFunc\\"', '\\"RAFunc\\":\\"x\\"}', "\xa4\xa4" + escaped("IdentifyNo", "\xa4\\")]
GATEWAY_ANSWERS = [
    '{"Code":"000","datas":{"SessionID":"S1"}}',
    '{"Code":"002","Message":"change"}',
    '{"Code":"000","datas":{"CustContact":{"TelMobile":"0912","Email":"a@b"}}}',
    '{"Code":"000","datas":{"CustContact":{"TelMobile":" ","Email":""}}}',
    '{"Code":"000"}',
    '{"Code":"001","Message":"bad"}',
    '{"Code":"000","datas":[{"Situation":"GS"},{"Situation":"GY"}]}',
    '{"Code":"000","datas":[{"Situation":"NN"}]}',
]
REPLIES = [
    '{"errCode":"0","sn":"01AB","cn":"X","ntb":"a","nta":"b"}',
    '{"errCode":"0","signature":"MIIB"}',
    '{"errCode":"7","errMsg":"busy"}',
    '{"suggestAction":"Renew"}',
    '{"suggestAction":"None"}',
    '{"suggestAction":"Apply"}',
    '{"errCode":0,\r\n"sn":"01\r\nAB"}',
]


def write(target, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


def main():
    texts = test_texts()
    answers = [t for t in texts if b'"Code"' in t] + [a.encode("latin-1") for a in GATEWAY_ANSWERS]
    replies = [t for t in texts if b'"errCode"' in t or b"suggestAction" in t] + [r.encode() for r in REPLIES]
    identify = [a.encode("latin-1") for a in IDENTIFY_ANSWERS] + [t for t in texts if b'"Msg"' in t]
    for text in texts:
        write("json_reader", text)
        write("json_text_builder", text)
        write("code_page", text)
    write("code_page", "中文 abc".encode("big5"))
    write("json_text_builder", "許功蓋\\\"\t\x01".encode("big5"))
    for op in range(6):
        for answer in answers:
            write("gateway_answer", bytes([op, 0]) + answer)
    write("gateway_answer", bytes([4, 0]) + GATEWAY_ANSWERS[7].encode() + b"\0" + b'{"Code":"000"}')
    for answer in identify:
        write("identify_no", b"\x01\x00" + answer)
    for msg in MSG_TEXTS:
        for k in range(8):
            write("identify_no", bytes([0, k]) + msg.encode("latin-1"))
    for op in range(4):
        for reply in replies:
            write("component_reply", bytes([op, 0x40]) + reply)
    write("component_reply", bytes([2, 0x40]) + REPLIES[3].encode() + b"\0" + REPLIES[0].encode() + b"\0" +
          GATEWAY_ANSWERS[7].encode())
    write("component_reply", bytes([2, 0x40]) + REPLIES[4].encode() + b"\0" + REPLIES[0].encode() + b"\0" +
          GATEWAY_ANSWERS[6].encode())


if __name__ == "__main__":
    main()
