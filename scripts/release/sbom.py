#!/usr/bin/env python3
"""Writes the release's bill of materials, an SPDX 2.3 JSON document.

It names what went into the library and what the library needs at run time, read from the
build itself rather than from a list kept by hand:
  - every archive and object file the linker took code from (its map file): the statically
    linked OpenSSL libcrypto, the compiler's run-time parts, the C run-time's, each with the
    Debian package it came from (and that package's source package);
  - every shared library the binary imports: the system DLLs of the PE import table, or the ELF
    file's NEEDED entries with the Debian packages that provide them;
  - the bindings shipped as sources, and every file of the archive with its checksums.
A linked file that no Debian package owns and that is not the OpenSSL build stops the script:
the bill of materials names everything or it is not written.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys

SUPPLIER = "Organization: VARNOCK"
OPENSSL_CONFIGURE = "mingw no-shared no-asm no-tests no-module no-engine no-dso"


def spdx_id(*parts):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", "-".join(parts)).strip("-")


def linked_inputs(map_path, build_dir):
    """The archives (with the members taken) and object files the GNU linker's map names."""
    archives, objects = {}, set()
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        text = lines.read()
    # "Archive member included to satisfy reference by file (symbol)": one line per member taken.
    for match in re.finditer(r"^(/[^\s(]+\.a)\(([^)]+)\)$", text, re.M):
        path = os.path.realpath(match.group(1))
        archives.setdefault(path, set()).add(match.group(2))
    # "LOAD file" lines: every input; object files are linked whole, shared libraries are imports.
    for match in re.finditer(r"^LOAD (\S+)$", text, re.M):
        # Relative paths are the build's own, from the directory the linker ran in.
        path = os.path.realpath(os.path.join(build_dir, match.group(1)))
        if path.endswith(".o") or path.endswith(".obj"):
            objects.add(path)
    # The library's own objects and archives are the library itself.
    own = lambda path: path.startswith(os.path.realpath(build_dir) + os.sep)
    return ({p: m for p, m in archives.items() if not own(p)}, sorted(o for o in objects if not own(o)))


def debian_package(path):
    """(binary package, version, source package, source version) owning path, or None."""
    result = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    if result.returncode != 0:
        # The usrmerge'd path: /usr/lib and /lib name one directory.
        alternative = path[4:] if path.startswith("/usr/lib/") else None
        if alternative:
            result = subprocess.run(["dpkg", "-S", alternative], capture_output=True, text=True)
        if result.returncode != 0:
            return None
    # "package[:arch][, package...]: path"
    package = result.stdout.splitlines()[0].rsplit(": ", 1)[0].split(",")[0].strip()
    fields = subprocess.run(
        ["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}", package],
        capture_output=True, text=True, check=True).stdout.split("\t")
    return package, fields[0], fields[1], fields[2]


def upstream_version(debian_version):
    version = debian_version.split(":", 1)[-1]
    return version.rsplit("-", 1)[0] if "-" in version else version


def file_checksums(path):
    sha1, sha256 = hashlib.sha1(), hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            sha1.update(block)
            sha256.update(block)
    return [{"algorithm": "SHA1", "checksumValue": sha1.hexdigest()},
            {"algorithm": "SHA256", "checksumValue": sha256.hexdigest()}]


def pe_imports(dll):
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", dll], capture_output=True, text=True,
                         check=True).stdout
    return sorted(set(re.findall(r"DLL Name: (\S+)", out)), key=str.lower)


def elf_needed(library):
    out = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, check=True).stdout
    return sorted(set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)))


def resolve_shared(soname):
    """The file the dynamic loader would take for soname on this machine."""
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        line = line.strip()
        if line.startswith(soname + " ") and "x86-64" in line:
            return os.path.realpath(line.rsplit("=> ", 1)[1])
    return None


class Document:
    def __init__(self, name, version, commit, created):
        self.packages, self.files, self.relationships = [], [], []
        self.name = name
        self.main = spdx_id("Package", "BrisoltLib")
        self.document = {
            "spdxVersion": "SPDX-2.3",
            "dataLicense": "CC0-1.0",
            "SPDXID": "SPDXRef-DOCUMENT",
            "name": name,
            # Unique per archive: the name carries the version and code page, the commit the source.
            "documentNamespace": f"https://spdx.varnock.invalid/BrisoltLib/{name}/{commit}",
            "creationInfo": {"created": created,
                             "creators": ["Tool: BrisoltLib-release-package", SUPPLIER]},
            "documentDescribes": [self.main],
        }
        self.add_package(self.main, "BrisoltLib", version, SUPPLIER, "LIBRARY",
                         sourceInfo=f"built from commit {commit} of the BrisoltLib repository",
                         packageFileName=name)

    def add_package(self, ident, name, version, supplier, purpose, **fields):
        package = {"SPDXID": ident, "name": name, "versionInfo": version, "supplier": supplier,
                   "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                   "primaryPackagePurpose": purpose}
        package.update(fields)
        self.packages.append(package)
        return ident

    def relate(self, element, kind, related, comment=None):
        relationship = {"spdxElementId": element, "relationshipType": kind, "relatedSpdxElement": related}
        if comment:
            relationship["comment"] = comment
        self.relationships.append(relationship)

    def write(self, out):
        self.document["packages"] = self.packages
        self.document["files"] = self.files
        self.document["relationships"] = [
            {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
             "relatedSpdxElement": self.main}] + self.relationships
        with open(out, "w", encoding="utf-8") as target:
            json.dump(self.document, target, indent=2, sort_keys=False)
            target.write("\n")


def add_linked(doc, archives, objects, openssl_root):
    """One package per linked archive or object file, grouped under the Debian package it is from."""
    openssl_lib = os.path.realpath(os.path.join(openssl_root, "lib")) if openssl_root else None
    for path in sorted(archives) + objects:
        base = os.path.basename(path)
        members = archives.get(path)
        taken = f"; members linked in: {len(members)}" if members else ""
        if openssl_lib and path.startswith(openssl_lib + os.sep):
            with open(os.path.join(openssl_root, "VERSION"), encoding="ascii") as version_file:
                debian_version = version_file.read().strip()
            version = upstream_version(debian_version)
            ident = doc.add_package(
                spdx_id("Package", base), "OpenSSL libcrypto", version, "Organization: OpenSSL Software Foundation",
                "LIBRARY", packageFileName=base, licenseDeclared="Apache-2.0",
                sourceInfo=f"built from the Debian source package openssl {debian_version}, "
                           f"configured '{OPENSSL_CONFIGURE}'{taken}",
                externalRefs=[
                    {"referenceCategory": "SECURITY", "referenceType": "cpe23Type",
                     "referenceLocator": f"cpe:2.3:a:openssl:openssl:{version}:*:*:*:*:*:*:*"},
                    {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                     "referenceLocator": f"pkg:deb/debian/openssl@{debian_version}?arch=source"}])
            doc.relate(doc.main, "STATIC_LINK", ident)
            continue
        owner = debian_package(path)
        if owner is None:
            sys.exit(f"sbom: no Debian package owns {path}, linked into the library: name it here")
        package, version, source, source_version = owner
        kind = "library" if path.endswith(".a") else "object file"
        ident = doc.add_package(
            spdx_id("Package", base), base, version, "Organization: Debian", "LIBRARY",
            packageFileName=base,
            sourceInfo=f"{kind} {path} of the Debian package {package} {version}, "
                       f"source package {source} {source_version}{taken}",
            externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                           "referenceLocator": f"pkg:deb/debian/{package}@{version}"}])
        doc.relate(doc.main, "STATIC_LINK", ident)


def add_imports(doc, platform, binary):
    if platform == "win32":
        for dll in pe_imports(binary):
            ident = doc.add_package(spdx_id("Package", "system", dll), dll, "NOASSERTION",
                                    "Organization: Microsoft", "OPERATING-SYSTEM", packageFileName=dll,
                                    sourceInfo="a DLL of Windows, imported by the library")
            doc.relate(doc.main, "DYNAMIC_LINK", ident)
        return
    for soname in elf_needed(binary):
        path = resolve_shared(soname)
        owner = debian_package(path) if path else None
        if owner is None:
            sys.exit(f"sbom: no Debian package provides {soname}, which the library needs")
        package, version, source, source_version = owner
        ident = doc.add_package(
            spdx_id("Package", "shared", soname), soname, version, "Organization: Debian", "LIBRARY",
            packageFileName=soname,
            sourceInfo=f"{path} of the Debian package {package} {version}, source package {source} {source_version}",
            externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                           "referenceLocator": f"pkg:deb/debian/{package}@{version}"}])
        doc.relate(doc.main, "DYNAMIC_LINK", ident)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the installed tree the archive is packed from")
    parser.add_argument("--platform", choices=["win32", "native"], required=True)
    parser.add_argument("--name", required=True, help="the archive's name without extension")
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", required=True)
    parser.add_argument("--library-map", required=True, help="the linker's map of the library")
    parser.add_argument("--openssl-root", help="the statically linked OpenSSL build (Windows)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    doc = Document(args.name, args.version, args.commit, created)

    if args.platform == "win32":
        binary = os.path.join(args.root, "bin", "BrisoltLib.dll")
    else:
        lib_dir = os.path.join(args.root, "lib")
        binary = next(os.path.join(lib_dir, f) for f in sorted(os.listdir(lib_dir))
                      if f.startswith("libBrisoltLib.so.") and not os.path.islink(os.path.join(lib_dir, f)))
    build_dir = os.path.dirname(os.path.dirname(os.path.abspath(args.library_map)))
    archives, objects = linked_inputs(args.library_map, build_dir)
    add_linked(doc, archives, objects, args.openssl_root)
    add_imports(doc, args.platform, binary)

    bindings = os.path.join(args.root, "share", "BrisoltLib", "bindings")
    for binding in sorted(b for b in os.listdir(bindings) if os.path.isdir(os.path.join(bindings, b))):
        ident = doc.add_package(spdx_id("Package", "binding", binding), f"BrisoltLib binding: {binding}",
                                args.version, SUPPLIER, "SOURCE",
                                packageFileName=f"share/BrisoltLib/bindings/{binding}")
        doc.relate(doc.main, "CONTAINS", ident)

    out = os.path.realpath(args.out)
    for folder, _, names in sorted(os.walk(args.root)):
        for file_name in sorted(names):
            path = os.path.join(folder, file_name)
            if os.path.islink(path) or os.path.realpath(path) == out:
                continue
            relative = os.path.relpath(path, args.root).replace(os.sep, "/")
            ident = spdx_id("File", relative)
            doc.files.append({"SPDXID": ident, "fileName": "./" + relative,
                              "checksums": file_checksums(path)})
            doc.relate(doc.main, "CONTAINS", ident)
    doc.write(args.out)


if __name__ == "__main__":
    main()
