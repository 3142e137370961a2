#!/usr/bin/env python3
"""Checks a release's bill of materials against SPDX 2.3 and against the release itself.

    spdx_check.py SBOM ROOT --library-map MAP --version VERSION (--pe DLL | --elf LIBRARY)

The format: every field SPDX 2.3 requires of a JSON document, its packages, files and
relationships, with the values it allows (no schema file is at hand offline, so its required
fields and value forms are written out here). The release: every file under ROOT but the
document itself and the checksum files made after it is listed with its SHA1 and SHA256; every
archive and object file the linker's map shows taken into the library is a package linked
statically; every shared library the binary imports is a package linked dynamically.
Prints each fault and exits 1 if there is any.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys

faults = []


def fault(message):
    faults.append(message)


ID = re.compile(r"^SPDXRef-[A-Za-z0-9.-]+$")
CREATED = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
CREATOR = re.compile(r"^(Person|Organization|Tool): \S")
SUPPLIER = re.compile(r"^(NOASSERTION|(Person|Organization): \S)")
DIGEST_LENGTH = {"SHA1": 40, "SHA224": 56, "SHA256": 64, "SHA384": 96, "SHA512": 128, "MD5": 32,
                 "SHA3-256": 64, "SHA3-384": 96, "SHA3-512": 128, "BLAKE2b-256": 64,
                 "BLAKE2b-384": 96, "BLAKE2b-512": 128, "BLAKE3": None, "MD2": 32, "MD4": 32,
                 "MD6": None, "ADLER32": 8}
PURPOSES = {"APPLICATION", "FRAMEWORK", "LIBRARY", "CONTAINER", "OPERATING-SYSTEM", "DEVICE",
            "FIRMWARE", "SOURCE", "ARCHIVE", "FILE", "INSTALL", "OTHER"}
REFERENCE_CATEGORIES = {"SECURITY", "PACKAGE-MANAGER", "PERSISTENT-ID", "OTHER"}
RELATIONSHIPS = {
    "DESCRIBES", "DESCRIBED_BY", "CONTAINS", "CONTAINED_BY", "DEPENDS_ON", "DEPENDENCY_OF",
    "DEPENDENCY_MANIFEST_OF", "BUILD_DEPENDENCY_OF", "DEV_DEPENDENCY_OF", "OPTIONAL_DEPENDENCY_OF",
    "PROVIDED_DEPENDENCY_OF", "TEST_DEPENDENCY_OF", "RUNTIME_DEPENDENCY_OF", "EXAMPLE_OF",
    "GENERATES", "GENERATED_FROM", "ANCESTOR_OF", "DESCENDANT_OF", "VARIANT_OF", "DISTRIBUTION_ARTIFACT",
    "PATCH_FOR", "PATCH_APPLIED", "COPY_OF", "FILE_ADDED", "FILE_DELETED", "FILE_MODIFIED",
    "EXPANDED_FROM_ARCHIVE", "DYNAMIC_LINK", "STATIC_LINK", "DATA_FILE_OF", "TEST_CASE_OF",
    "BUILD_TOOL_OF", "DEV_TOOL_OF", "TEST_OF", "TEST_TOOL_OF", "DOCUMENTATION_OF", "OPTIONAL_COMPONENT_OF",
    "METAFILE_OF", "PACKAGE_OF", "AMENDS", "PREREQUISITE_FOR", "HAS_PREREQUISITE", "REQUIREMENT_DESCRIPTION_FOR",
    "SPECIFICATION_FOR", "OTHER"}


def require(obj, where, field, kind=str):
    if field not in obj:
        fault(f"{where}: the required field {field} is missing")
        return None
    if not isinstance(obj[field], kind) or (kind is str and not obj[field].strip()):
        fault(f"{where}: {field} is not a non-empty {kind.__name__}")
        return None
    return obj[field]


def check_checksums(checksums, where):
    if not isinstance(checksums, list) or not checksums:
        fault(f"{where}: checksums is not a non-empty list")
        return {}
    found = {}
    for checksum in checksums:
        algorithm = checksum.get("algorithm")
        value = checksum.get("checksumValue", "")
        if algorithm not in DIGEST_LENGTH:
            fault(f"{where}: unknown checksum algorithm {algorithm!r}")
            continue
        length = DIGEST_LENGTH[algorithm]
        if not re.fullmatch(r"[0-9a-f]+", value) or (length and len(value) != length):
            fault(f"{where}: {algorithm} {value!r} is not a lower-case hex digest of its length")
        found[algorithm] = value
    return found


def check_format(doc):
    """SPDX 2.3's required fields and value forms; returns the set of element ids."""
    if doc.get("spdxVersion") != "SPDX-2.3":
        fault(f"spdxVersion is {doc.get('spdxVersion')!r}, not SPDX-2.3")
    if doc.get("dataLicense") != "CC0-1.0":
        fault("dataLicense must be CC0-1.0")
    if doc.get("SPDXID") != "SPDXRef-DOCUMENT":
        fault("the document's SPDXID must be SPDXRef-DOCUMENT")
    require(doc, "document", "name")
    namespace = require(doc, "document", "documentNamespace")
    if namespace and (not re.match(r"^[a-z][a-z0-9+.-]*://\S+$", namespace) or "#" in namespace):
        fault(f"documentNamespace {namespace!r} is not an absolute URI without '#'")
    info = require(doc, "document", "creationInfo", dict) or {}
    created = require(info, "creationInfo", "created")
    if created and not CREATED.match(created):
        fault(f"creationInfo.created {created!r} is not YYYY-MM-DDThh:mm:ssZ")
    creators = require(info, "creationInfo", "creators", list) or []
    if not creators or not all(isinstance(c, str) and CREATOR.match(c) for c in creators):
        fault("creationInfo.creators must name one Person:, Organization: or Tool: at least")

    ids = {"SPDXRef-DOCUMENT"}

    def new_id(element, where):
        ident = require(element, where, "SPDXID")
        if ident is None:
            return None
        if not ID.match(ident):
            fault(f"{where}: SPDXID {ident!r} is not SPDXRef-[A-Za-z0-9.-]+")
        if ident in ids:
            fault(f"{where}: SPDXID {ident} is used twice")
        ids.add(ident)
        return ident

    for index, package in enumerate(doc.get("packages", [])):
        where = f"package {package.get('name', index)}"
        new_id(package, where)
        require(package, where, "name")
        require(package, where, "downloadLocation")
        analysed = package.get("filesAnalyzed", True)
        if analysed and "packageVerificationCode" not in package:
            fault(f"{where}: filesAnalyzed is true (the default) but there is no packageVerificationCode")
        supplier = package.get("supplier")
        if supplier is not None and not SUPPLIER.match(supplier):
            fault(f"{where}: supplier {supplier!r} is not NOASSERTION, Person: or Organization:")
        purpose = package.get("primaryPackagePurpose")
        if purpose is not None and purpose not in PURPOSES:
            fault(f"{where}: primaryPackagePurpose {purpose!r} is not one SPDX knows")
        if "checksums" in package:
            check_checksums(package["checksums"], where)
        for reference in package.get("externalRefs", []):
            if reference.get("referenceCategory") not in REFERENCE_CATEGORIES:
                fault(f"{where}: externalRef category {reference.get('referenceCategory')!r}")
            require(reference, where + " externalRef", "referenceType")
            require(reference, where + " externalRef", "referenceLocator")
    for index, file in enumerate(doc.get("files", [])):
        where = f"file {file.get('fileName', index)}"
        new_id(file, where)
        require(file, where, "fileName")
        if "SHA1" not in check_checksums(file.get("checksums"), where):
            fault(f"{where}: SPDX 2.3 requires a SHA1 checksum of every file")
    for ident in doc.get("documentDescribes", []):
        if ident not in ids:
            fault(f"documentDescribes names {ident}, which the document does not hold")
    for index, relationship in enumerate(doc.get("relationships", [])):
        where = f"relationship {index}"
        for field in ("spdxElementId", "relatedSpdxElement"):
            value = require(relationship, where, field)
            if value and value not in ids and value not in ("NONE", "NOASSERTION") and ":" not in value:
                fault(f"{where}: {field} {value} names no element of the document")
        if relationship.get("relationshipType") not in RELATIONSHIPS:
            fault(f"{where}: relationshipType {relationship.get('relationshipType')!r} is not one SPDX knows")
    described = set(doc.get("documentDescribes", [])) | {
        r.get("relatedSpdxElement") for r in doc.get("relationships", [])
        if r.get("spdxElementId") == "SPDXRef-DOCUMENT" and r.get("relationshipType") == "DESCRIBES"}
    if not described:
        fault("the document describes nothing (documentDescribes or a DESCRIBES relationship)")
    return described


def linked_by_map(map_path):
    text = open(map_path, encoding="utf-8", errors="replace").read()
    build = os.path.realpath(os.path.dirname(os.path.dirname(map_path)))
    names = set()
    for match in re.finditer(r"^(/[^\s(]+\.a)\([^)]+\)$", text, re.M):
        names.add(os.path.realpath(match.group(1)))
    for match in re.finditer(r"^LOAD (\S+\.o(?:bj)?)$", text, re.M):
        names.add(os.path.realpath(os.path.join(build, match.group(1))))
    return sorted(os.path.basename(n) for n in names if not n.startswith(build + os.sep))


def imported(args):
    if args.pe:
        out = subprocess.run(["i686-w64-mingw32-objdump", "-p", args.pe], capture_output=True,
                             text=True, check=True).stdout
        return sorted(set(re.findall(r"DLL Name: (\S+)", out)))
    out = subprocess.run(["readelf", "-d", args.elf], capture_output=True, text=True, check=True).stdout
    return sorted(set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)))


def check_release(doc, described, args):
    main = next(iter(described), None)
    by_id = {p["SPDXID"]: p for p in doc.get("packages", []) if "SPDXID" in p}
    links = {}
    for relationship in doc.get("relationships", []):
        if relationship.get("spdxElementId") == main:
            package = by_id.get(relationship.get("relatedSpdxElement"))
            if package:
                links.setdefault(relationship.get("relationshipType"), set()).add(
                    package.get("packageFileName", package.get("name")))
    for name in linked_by_map(args.library_map):
        if name not in links.get("STATIC_LINK", set()):
            fault(f"{name} is linked into the library but is not named as a STATIC_LINK package")
    for name in imported(args):
        if name not in links.get("DYNAMIC_LINK", set()):
            fault(f"{name} is imported by the library but is not named as a DYNAMIC_LINK package")
    openssl = [p for p in doc.get("packages", []) if p.get("packageFileName") == "libcrypto.a"]
    if args.pe and not (openssl and re.fullmatch(r"\d+\.\d+\.\d+", openssl[0].get("versionInfo", ""))
                        and "openssl" in openssl[0].get("sourceInfo", "")):
        fault("the statically linked OpenSSL is not named with its version and source package")

    listed = {f.get("fileName", "")[2:]: f for f in doc.get("files", [])}
    sbom = os.path.relpath(os.path.realpath(args.sbom), os.path.realpath(args.root))
    later = {sbom, "SHA256SUMS", "SHA256SUMS.p7s"}
    for folder, _, names in os.walk(args.root):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, args.root)
            if relative in later or os.path.islink(path):
                continue
            entry = listed.pop(relative, None)
            if entry is None:
                fault(f"the archive's {relative} is not listed")
                continue
            data = open(path, "rb").read()
            sums = {c.get("algorithm"): c.get("checksumValue") for c in entry.get("checksums", [])}
            if sums.get("SHA256") != hashlib.sha256(data).hexdigest() or sums.get("SHA1") != hashlib.sha1(data).hexdigest():
                fault(f"the checksums listed for {relative} are not its own")
    for relative in listed:
        fault(f"{relative} is listed but not in the archive")
    version = by_id.get(main, {}).get("versionInfo")
    if version != args.version:
        fault(f"the library's version in the bill of materials is {version!r}, not {args.version}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sbom")
    parser.add_argument("root")
    parser.add_argument("--library-map", required=True)
    parser.add_argument("--version", required=True, help="the release's version")
    binary = parser.add_mutually_exclusive_group(required=True)
    binary.add_argument("--pe")
    binary.add_argument("--elf")
    args = parser.parse_args()
    with open(args.sbom, encoding="utf-8") as source:
        doc = json.load(source)
    described = check_format(doc)
    check_release(doc, described, args)
    for message in faults:
        print(f"spdx_check: {message}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
