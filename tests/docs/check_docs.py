#!/usr/bin/env python3
"""Checks that the documents say what the tree holds, so that a fact changed in one place
cannot leave a stale copy elsewhere:

  check_docs.py map      tests/README.md: every path it names exists, its rows name exactly the
                         22 exports, its links into docs/api.md reach headings, and it and the
                         README's tests/ row name every folder under tests/
  check_docs.py errors   every error text the library composes is listed in docs/api.md section 11
  check_docs.py exports  include/BrisoltLib.h, frame/BrisoltLib.def, frame/exports.map and the
                         entries of docs/api.md section 10 name the same 22 functions
  check_docs.py bounds   the bounds table of docs/api.md holds the values of the code's constants
  check_docs.py layers   no library file includes one of a higher layer (the README's layout
                         section states the order)
  check_docs.py variables  the table of scripts/README.md names every BRISOLT_* variable that a
                         script or a test program reads, and no other
  check_docs.py help     every script a person starts answers --help with a usage line

Each prints what differs and exits 1, or exits 0 in silence.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def read(relative):
    return (ROOT / relative).read_text(encoding="utf-8")


def section(text, heading_prefix):
    """The text of the '## ' section whose heading starts with heading_prefix."""
    start = text.index("\n## " + heading_prefix)
    end = text.find("\n## ", start + 1)
    return text[start:end if end != -1 else len(text)]


def anchors(markdown):
    """The anchors the headings of a markdown text get on the usual renderers."""
    found = set()
    for heading in re.findall(r"(?m)^#{1,6} (.+)$", markdown):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        found.add(slug)
    return found


def header_exports():
    return re.findall(r"BRISOLT_API\s+[\w\s\*]+?BRISOLT_CALL\s+(\w+)\s*\(", read("include/BrisoltLib.h"))


# --- the map ---------------------------------------------------------------------------------

PATH_ROOTS = ("tests/", "frame/", "gateway/", "component/", "support/", "platform/", "fuzz/",
              "sandbox/", "docs/", "include/", "scripts/", "bindings/")


def check_map():
    problems = []
    text = read("tests/README.md")
    for path in sorted(set(re.findall(r"`([^`\s]+)`", text))):
        if path.startswith(PATH_ROOTS) and not (ROOT / path).exists():
            problems.append("tests/README.md names %s, which does not exist" % path)

    functions_table = text[text.index("## The 22 functions"):]
    named = []
    for row in re.findall(r"(?m)^\| (`[^|]+`) \|", functions_table):
        named += re.findall(r"`(\w+)`", row)
    exports = header_exports()
    for name in sorted(set(exports) - set(named)):
        problems.append("tests/README.md has no row for %s" % name)
    for name in sorted(set(named) - set(exports)):
        problems.append("tests/README.md has a row for %s, which the header does not export" % name)
    for name in sorted({n for n in named if named.count(n) > 1}):
        problems.append("tests/README.md names %s in more than one row" % name)

    api_anchors = anchors(read("docs/api.md"))
    for anchor in sorted(set(re.findall(r"\]\(\.\./docs/api\.md#([^)]+)\)", text))):
        if anchor not in api_anchors:
            problems.append("tests/README.md links to docs/api.md#%s, which is no heading" % anchor)

    folders = sorted(p.name for p in (ROOT / "tests").iterdir() if p.is_dir())
    folder_table = text[text.index("## Folders"):text.index("## The 22 functions")]
    readme_row = next((line for line in read("README.md").splitlines() if line.startswith("| `tests/` |")), "")
    for folder in folders:
        if "`tests/%s/`" % folder not in folder_table:
            problems.append("the folder table of tests/README.md leaves out tests/%s/" % folder)
        if "`%s/`" % folder not in readme_row:
            problems.append("the README's tests/ row leaves out %s/" % folder)
    return problems


# --- error texts -----------------------------------------------------------------------------

LIBRARY_FOLDERS = ("frame", "gateway", "component", "support", "platform")
# Tests whose literals hold the texts the library composes from a member's or a key's name.
TEST_FOLDERS = ("tests/unit", "tests/frame", "tests/operations", "tests/component", "tests/allocation_sweeps")


def documented_error_texts():
    """(word, message) pairs of section 11, and the section's text."""
    text = section(read("docs/api.md"), "11.")
    pairs = set()

    def words_of(cell):
        return re.findall(r"`(\w+)`", cell)

    def messages_of(cell):
        return [m for m in re.findall(r"`([^`]+)`", cell) if not m.startswith("errCode:")]

    # The gateway and component texts: "<word> message" rows, for the words the heading lists.
    for heading, table in re.findall(r"(?s)\*\*(?:Gateway|Component) texts\*\*(.*?):\n\n(.*?)\n\n", text):
        for message in re.findall(r"(?m)^\| `<word> ([^`]+)` \|", table):
            pairs.update((word, message) for word in words_of(heading))
    # By function: the words it can leave, then its texts; a text that starts with one of the
    # row's words belongs to that word, any other to every word of the row.
    by_function = text[text.index("**By function:**"):text.index("**Component texts**")]
    for words_cell, texts_cell in re.findall(r"(?m)^\| [^|]+ \| ([^|]+) \| ([^|]+) \|$", by_function):
        words = words_of(words_cell)
        for message in messages_of(texts_cell):
            owner = next((w for w in words if message.startswith(w + " ")), None)
            if owner:
                pairs.add((owner, message[len(owner) + 1:]))
            else:
                pairs.update((word, message) for word in words)
    # The identify-number request's texts, one paragraph.
    identify = re.search(r"(?s)\*\*`GetIdentifyNo` texts\*\*(.*?)\n\n", text).group(1)
    pairs.update(("GetIdentifyNo", m) for m in messages_of(re.sub(r"\s*\n\s*", " ", identify)))
    return pairs, text


def composed_error_texts():
    """What the library writes: its operation words and the messages it fails with, as literals
    in its sources, and the whole texts its tests expect (these include the messages composed
    from a member's name, such as "No TelMobile")."""
    words, messages, expected = set(), set(), set()
    for folder in LIBRARY_FOLDERS:
        for source in sorted((ROOT / folder).rglob("*.[ch]*")):
            code = source.read_text(encoding="utf-8", errors="replace")
            words.update(re.findall(r'OperationTexts\s*(?:\w+\s*)?[({]?\s*\(?"(\w+)"\)', code))
            for literal in re.findall(r'(?:FailWith|MessageFailure)\("([^"]+)"\)', code):
                messages.add((literal, str(source.relative_to(ROOT))))
    for folder in TEST_FOLDERS:
        for source in sorted((ROOT / folder).rglob("*.[ch]*")):
            code = source.read_text(encoding="utf-8", errors="replace")
            for word, message in re.findall(r'"errCode:999;errMsg:(\w+) ([^"\\]+)"', code):
                expected.add((word, message, str(source.relative_to(ROOT))))
    return words, messages, expected


def check_errors():
    problems = []
    documented, text = documented_error_texts()
    documented_words = {w for w, _ in documented}
    documented_messages = {m for _, m in documented}
    words, messages, expected = composed_error_texts()
    if not words or not messages or not expected:
        return ["found no error texts in the sources: the patterns of tests/docs/check_docs.py are stale"]
    for word in sorted(words - documented_words):
        problems.append("the operation word %s is not in docs/api.md section 11" % word)
    for message, where in sorted(messages):
        if message not in documented_messages:
            problems.append('"%s" (%s) is not in docs/api.md section 11' % (message, where))
    for word, message, where in sorted(expected):
        if (word, message) not in documented:
            problems.append('"errCode:999;errMsg:%s %s" (%s) is not in docs/api.md section 11 under %s'
                            % (word, message, where, word))
    if "`errCode:999`" not in read("docs/api.md"):
        problems.append("docs/api.md does not give the short text errCode:999 left when memory runs out")
    return problems


# --- exports ---------------------------------------------------------------------------------

def check_exports():
    lists = {
        "include/BrisoltLib.h": header_exports(),
        "frame/BrisoltLib.def": re.findall(r"(?m)^\s+(\w+)\s*$", read("frame/BrisoltLib.def").split("EXPORTS", 1)[1]),
        "frame/exports.map": re.findall(r"(\w+);", read("frame/exports.map").split("local:", 1)[0]),
        "docs/api.md section 10": [name for heading in
                                   re.findall(r"(?m)^### (.+)$", section(read("docs/api.md"), "10."))
                                   for name in re.split(r",\s*", heading)],
    }
    problems = []
    reference = lists["include/BrisoltLib.h"]
    if len(reference) != 22 or len(set(reference)) != 22:
        problems.append("include/BrisoltLib.h declares %d exports, not 22 distinct ones" % len(reference))
    for where, names in lists.items():
        if sorted(names) != sorted(reference):
            missing = sorted(set(reference) - set(names))
            extra = sorted(set(names) - set(reference))
            problems.append("%s differs from the header: missing %s, extra %s" % (where, missing, extra))
    return problems


# --- bounds ----------------------------------------------------------------------------------

def check_bounds():
    code = read("platform/https_exchange.h") + read("platform/answer_text.h")

    def constant(name):
        match = re.search(r"\b%s\s*=\s*([^;]+);" % name, code)
        if not match:
            raise LookupError(name)
        expression = re.sub(r"std::size_t\{(\d+)\}", r"\1", match.group(1))
        if not re.fullmatch(r"[\d\s()*+<]+", expression):
            raise ValueError("%s = %s is not a plain integer expression" % (name, expression))
        return eval(expression, {"__builtins__": {}})

    table = read("docs/api.md")
    table = table[table.index("### Bounds of one exchange"):]
    rows = dict(re.findall(r"(?m)^\| ([^|]+?) \| ([^|]+?) \|", table))
    expected = {
        "to connect, TLS handshake included": "%d s" % (constant("kConnectBoundMs") // 1000),
        "without receiving data": "%d s" % (constant("kIdleBoundMs") // 1000),
        "the whole exchange, connection and its one retry included": "%d s" % (constant("kExchangeDeadlineMs") // 1000),
        "the answer's size": "%d MiB" % (constant("kMaxAnswerBytes") // (1024 * 1024)),
    }
    problems = []
    for bound, value in expected.items():
        if rows.get(bound) != value:
            problems.append('docs/api.md gives "%s" as %s; the code says %s' % (bound, rows.get(bound), value))
    return problems


# --- layers --------------------------------------------------------------------------------

# The library's layers, top first, as the README's layout section states them. A file may
# include files of its own layer and of the layers below; the sideways edges are the only
# others.
LAYERS = [
    ("the C boundary and start-up", ["frame/exports.cpp", "frame/library_start.cpp", "frame/session_registry.*"]),
    ("the operations", ["gateway/*", "component/*"]),
    ("frame's base", ["frame/failure.h", "frame/library_state.*", "frame/user_session.*"]),
    ("support", ["support/*"]),
    ("platform", ["platform/*", "platform/posix/*", "platform/win32/*"]),
]
# component/ reaches into gateway/ for two requests of its own operations; gateway/ never
# includes component/.
SIDEWAYS = {("component/", "gateway/identify_no.h"), ("component/", "gateway/cert_notices.h")}
PUBLIC_HEADER = ("include/BrisoltLib.h", {"frame/exports.cpp"})


def layer_of(path):
    for level, (_, patterns) in enumerate(LAYERS):
        if any(pathlib.PurePath(path).match(p) for p in patterns):
            return level
    return None


def check_layers():
    problems = []
    sources = sorted(p for folder in LIBRARY_FOLDERS for p in (ROOT / folder).rglob("*")
                     if p.suffix in (".h", ".cpp"))
    if not sources:
        return ["no library sources found"]
    for source in sources:
        path = str(source.relative_to(ROOT))
        level = layer_of(path)
        if level is None:
            problems.append("%s belongs to no layer of tests/docs/check_docs.py" % path)
            continue
        for included in re.findall(r'(?m)^\s*#\s*include\s+"([^"]+)"', source.read_text(encoding="utf-8")):
            if included == PUBLIC_HEADER[0]:
                if path not in PUBLIC_HEADER[1]:
                    problems.append("%s includes the public header" % path)
                continue
            if "/" not in included:
                continue  # a generated header of the build (brisolt_settings.h and the like)
            target = layer_of(included)
            if target is None:
                problems.append("%s includes %s, which belongs to no layer" % (path, included))
            elif target < level:
                problems.append("%s (%s) reaches up to %s (%s)"
                                % (path, LAYERS[level][0], included, LAYERS[target][0]))
            elif path.startswith("gateway/") and included.startswith("component/"):
                problems.append("%s includes %s: gateway/ never includes component/" % (path, included))
            elif path.startswith("component/") and included.startswith("gateway/") and \
                    ("component/", included) not in SIDEWAYS:
                problems.append("%s includes %s, not one of component/'s two edges into gateway/"
                                % (path, included))
    return problems


# --- environment variables -------------------------------------------------------------------

def check_variables():
    """Every BRISOLT_* variable a script or a test program reads is in the one table of
    scripts/README.md, and the table names no variable that nothing reads."""
    read_by = {}
    scripts = [p for p in ROOT.rglob("*.sh") if "build" not in p.relative_to(ROOT).parts[:1]]
    scripts += [ROOT / ".ci" / "run"]
    for script in scripts:
        text = script.read_text(encoding="utf-8", errors="replace")
        for name in re.findall(r"\$\{(BRISOLT_\w+?)(?::?[-=+?][^}]*)?\}", text):
            read_by.setdefault(name, str(script.relative_to(ROOT)))
    for folder in ("tests", "bench", "fuzz", "sandbox", "bindings"):
        for source in (ROOT / folder).rglob("*"):
            if source.suffix in (".cpp", ".h", ".py", ".cs", ".pas"):
                text = source.read_text(encoding="utf-8", errors="replace")
                for name in re.findall(r"""(?:getenv|FromEnvironment|environ\.get|environ\[|GetEnvironmentVariable)\(?\s*["'](BRISOLT_\w+)["']""", text):
                    read_by.setdefault(name, str(source.relative_to(ROOT)))
    # Set by tests/run-tests.sh for its own tests only; the README's text says so.
    read_by.pop("BRISOLT_TEST_GATEWAY_TOKEN", None)
    table = read("scripts/README.md")
    table = table[table.index("## Environment variables"):]
    listed = set()
    for cell in re.findall(r"(?m)^\| ([^|]+) \|", table):
        listed.update(re.findall(r"`(BRISOLT_\w+)`", cell))
    problems = ["%s (read by %s) is not in the table of scripts/README.md" % (name, where)
                for name, where in sorted(read_by.items()) if name not in listed]
    problems += ["scripts/README.md lists %s, which nothing reads" % name for name in sorted(listed - set(read_by))]
    return problems


# --- --help --------------------------------------------------------------------------------

# The scripts a person starts (scripts/README.md's table); the helpers that only other scripts
# or ctest run are left out.
HELP_SCRIPTS = ["scripts/*.sh", "scripts/release/*.sh", "tests/run-tests.sh", ".ci/run", "fuzz/smoke.sh",
                "bench/run.sh", "bench/smoke.sh", "bench/setup.sh", "bench/latency-wine.sh", "bench/soak.sh"]
SOURCED_ONLY = {"scripts/lib.sh"}


def check_help():
    """Every script a person starts answers --help with its usage, at once and with status 0:
    its output names the script."""
    import subprocess
    problems = []
    scripts = sorted({str(p.relative_to(ROOT)) for pattern in HELP_SCRIPTS for p in ROOT.glob(pattern)})
    for script in scripts:
        if script in SOURCED_ONLY:
            continue
        shell = "sh" if read(script).startswith("#!/bin/sh") else "bash"
        try:
            run = subprocess.run([shell, script, "--help"], cwd=ROOT, capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            problems.append("%s --help did not return within 20 s" % script)
            continue
        name = pathlib.PurePath(script).name
        if run.returncode != 0 or name not in run.stdout:
            problems.append("%s --help: status %d, %s" % (script, run.returncode,
                            "usage names the script" if name in run.stdout else "no usage line naming it"))
    return problems


CHECKS = {"help": check_help, "variables": check_variables, "layers": check_layers, "map": check_map, "errors": check_errors, "exports": check_exports, "bounds": check_bounds}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CHECKS:
        print("usage: check_docs.py {%s}" % "|".join(CHECKS), file=sys.stderr)
        sys.exit(2)
    found = CHECKS[sys.argv[1]]()
    for problem in found:
        print(problem)
    sys.exit(1 if found else 0)
