"""The binding's version: the file VERSION at the top of the source tree, the one source."""

import importlib.metadata
import pathlib


def _version():
    here = pathlib.Path(__file__).resolve().parent
    # In the source tree (bindings/python/brisolt/), or a copy placed beside the package.
    tree = here.parents[2]
    candidates = [here / "VERSION"]
    if (tree / "include" / "BrisoltLib.h").is_file():
        candidates.insert(0, tree / "VERSION")
    for candidate in candidates:
        if candidate.is_file():
            return candidate.read_text(encoding="ascii").strip()
    try:
        return importlib.metadata.version("brisolt")
    except importlib.metadata.PackageNotFoundError:
        return "0+unknown"


__version__ = _version()
