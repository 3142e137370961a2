// The library's own file name comes from a buffer of 260 wide characters. When the DLL lies
// deeper than that, the name is cut short, and the directory read from the cut name can be a
// parent of the DLL's real directory. The component is never looked for there: start-up fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "BrisoltLib.h"
#include "component_double.h"
#include "library_instance.h"
#include "test_platform.h"

namespace {

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the scratch paths are ASCII
}

// A path Windows takes at any length.
std::wstring Extended(const std::wstring& path) { return L"\\\\?\\" + path; }

std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void Copy(const std::string& from, const std::wstring& to) {
  const std::wstring source = Widen(from.front() == '/' ? "Z:" + from : from);
  ASSERT_TRUE(CopyFileW(source.c_str(), Extended(to).c_str(), FALSE)) << "code " << GetLastError();
}

TEST(LongLibraryPath, AFileNameCutShortNeverLeadsToAParentDirectory) {
  // parent\<name that crosses the 260th character>\BrisoltLib.dll: the first 259 characters of
  // the DLL's name end inside the last directory's name, so their last "\" is the parent's.
  const std::wstring scratch = Widen(brisolt_test::MakeScratchDirectory());
  const std::wstring parent = scratch + L"\\" + std::wstring(200 - scratch.size(), L'p');
  const std::wstring directory = parent + L"\\" + std::wstring(120, L'l');
  ASSERT_LT(parent.size() + 1, static_cast<size_t>(MAX_PATH) - 1);
  ASSERT_GT(directory.size() + 1, static_cast<size_t>(MAX_PATH));
  ASSERT_TRUE(CreateDirectoryW(Extended(parent).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Extended(directory).c_str(), nullptr));

  // A decoy in the parent, and the right component beside the DLL.
  Copy(brisolt_test::BuiltComponentFile(), parent + L"\\Tessaron.dll");
  Copy(brisolt_test::BuiltComponentFile(), directory + L"\\Tessaron.dll");
  Copy(brisolt_test::BuiltLibraryFile(), directory + L"\\BrisoltLib.dll");

  HMODULE library = LoadLibraryW(Extended(directory + L"\\BrisoltLib.dll").c_str());
  ASSERT_NE(library, nullptr) << "code " << GetLastError();
  auto initialize = reinterpret_cast<decltype(&Brisolt_Initialize)>(
      reinterpret_cast<void*>(GetProcAddress(library, "Brisolt_Initialize")));
  ASSERT_NE(initialize, nullptr);

  EXPECT_EQ(initialize("LONG"), -1);
  const auto decoy = brisolt_test::ComponentDouble::Load(Ascii(Extended(parent + L"\\Tessaron.dll")));
  EXPECT_EQ(decoy.InitWebCount(), 0) << "the component was loaded from the parent directory";
  const auto beside = brisolt_test::ComponentDouble::Load(Ascii(Extended(directory + L"\\Tessaron.dll")));
  EXPECT_EQ(beside.InitWebCount(), 0);
}

}  // namespace
