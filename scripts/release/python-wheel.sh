#!/usr/bin/env bash
# The Python binding as a wheel that carries the library it loads:
#
#   scripts/release/python-wheel.sh <installed tree> <win32|native> <output dir> <work dir>
#
# Built offline from the installed tree's copy of the binding (python -m build --no-isolation,
# with Debian's python3-build and python3-wheel), tagged py3-none-win32 with BrisoltLib.dll or
# py3-none-linux_<cpu> with libBrisoltLib.so. Prints the wheel's path.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
answer_help "$0" "$@"
root=$1 platform=$2 out=$3 work=$4
# The modes of what is packed do not follow the caller's umask.
umask 022
# Debian's interpreter has the build module; a python3 earlier on the PATH may not.
python=python3
if ! "$python" -c 'import build, wheel' 2>/dev/null && [[ -x /usr/bin/python3 ]]; then python=/usr/bin/python3; fi

rm -rf "$work"
mkdir -p "$work" "$out"
cp -R "$root/share/BrisoltLib/bindings/python" "$work/python"
package=$work/python/brisolt
cp "$root/VERSION" "$package/VERSION" 2>/dev/null || cp "$work/python/VERSION" "$package/VERSION"
if [[ $platform == win32 ]]; then
  cp "$root/bin/BrisoltLib.dll" "$package/"
  tag=win32
else
  library=$(find "$root/lib" -maxdepth 1 -type f -name 'libBrisoltLib.so.*' | head -n 1)
  cp "$library" "$package/libBrisoltLib.so"
  tag=linux_$(uname -m)
fi
# A platform wheel without compiled extensions: the binding is pure Python, the library beside
# it is for one platform, so the wheel installs where platform code goes and is tagged
# py3-none-<platform> (any Python 3, no Python ABI).
cat > "$work/python/setup.cfg" <<CFG
[bdist_wheel]
plat_name = $tag
CFG
cat > "$work/python/setup.py" <<'PY'
from setuptools import setup
from wheel.bdist_wheel import bdist_wheel


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return "py3", "none", super().get_tag()[2]


setup(cmdclass={"bdist_wheel": PlatformWheel})
PY
(cd "$work/python" && "$python" -m build --no-isolation --wheel --outdir "$work/dist" .) > "$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; exit 1; }
wheel=$(find "$work/dist" -name '*.whl' | head -n 1)
mv "$wheel" "$out/"
echo "$out/$(basename "$wheel")"
