#!/usr/bin/env bash
# The C# binding as a NuGet package: the assembly (lib/net45/Brisolt.dll, built with Mono's mcs
# from the installed tree's copy of the binding), the DLL it calls
# (runtimes/win-x86/native/BrisoltLib.dll) and, for .NET Framework projects, the MSBuild file
# that copies the DLL beside their output (build/net45/BrisoltLib.targets), packed with
# Debian's nuget:
#
#   scripts/release/nuget-package.sh <installed tree> <output dir> <work dir>
#
# Prints the package's path.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
answer_help "$0" "$@"
root=$1 out=$2 work=$3
# The modes of what is packed do not follow the caller's umask.
umask 022
version=$(cat "$root/VERSION")
binding=$root/share/BrisoltLib/bindings/dotnet

rm -rf "$work"
mkdir -p "$work/lib/net45" "$work/runtimes/win-x86/native" "$work/out" "$out"
sed "s/@PROJECT_VERSION@/$version/g" "$binding/src/AssemblyInfo.cs.in" > "$work/AssemblyInfo.cs"
mcs -nologo -warnaserror+ -target:library -out:"$work/lib/net45/Brisolt.dll" \
    "$binding"/src/*.cs "$work/AssemblyInfo.cs"
cp "$root/bin/BrisoltLib.dll" "$work/runtimes/win-x86/native/"
# .NET (Core) hosts take runtimes/win-x86/native/ on their own; a .NET Framework project gets the
# DLL copied beside its output by this MSBuild file, which NuGet imports into it.
mkdir -p "$work/build/net45"
cat > "$work/build/net45/BrisoltLib.targets" <<'TARGETS'
<?xml version="1.0" encoding="utf-8"?>
<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <ItemGroup>
    <None Include="$(MSBuildThisFileDirectory)..\..\runtimes\win-x86\native\BrisoltLib.dll">
      <Link>BrisoltLib.dll</Link>
      <CopyToOutputDirectory>PreserveNewest</CopyToOutputDirectory>
      <Visible>false</Visible>
    </None>
  </ItemGroup>
</Project>
TARGETS
cp "$binding/README.md" "$work/README.md"
cat > "$work/BrisoltLib.nuspec" <<NUSPEC
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2011/08/nuspec.xsd">
  <metadata>
    <id>BrisoltLib</id>
    <version>$version</version>
    <title>BrisoltLib</title>
    <authors>VARNOCK</authors>
    <owners>VARNOCK</owners>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <description>C# binding of BrisoltLib, the brokerage library for login, one-time passwords, the certificate's life cycle and order signatures, with the 32-bit Windows DLL it calls. Tessaron.dll, the signing component, comes from its vendor and goes beside the DLL.</description>
    <tags>brokerage signing pkcs7 native x86</tags>
  </metadata>
  <files>
    <file src="lib/net45/Brisolt.dll" target="lib/net45" />
    <file src="runtimes/win-x86/native/BrisoltLib.dll" target="runtimes/win-x86/native" />
    <file src="build/net45/BrisoltLib.targets" target="build/net45" />
    <file src="README.md" target="" />
  </files>
</package>
NUSPEC
nuget pack "$work/BrisoltLib.nuspec" -BasePath "$work" -OutputDirectory "$work/out" -NoPackageAnalysis \
  -NonInteractive > "$work/pack.log" 2>&1 || { cat "$work/pack.log" >&2; exit 1; }
mv "$work/out/BrisoltLib.$version.nupkg" "$out/"
echo "$out/BrisoltLib.$version.nupkg"
