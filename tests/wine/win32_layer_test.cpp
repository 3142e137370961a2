// The Win32 layer against the Windows facilities it stands for: the C run time's multi-byte
// functions of the process's code page, oleaut32's strings, the loader and WinSock. Runs under
// Wine in the zh_TW locale (ANSI code page 950), as tests/wine/run.sh sets it up.
#include <winsock2.h>
#include <windows.h>
#include <mbctype.h>
#include <mbstring.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "brisolt_text_code_page.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/local_address.h"
#include "platform/mb_text.h"
#include "platform/module_loader.h"

namespace brisolt::platform {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// With code page 950 fixed by the build, the C run time the library is compared with is set to
// the same code page, so the comparisons hold whatever the process's code page.
class Win32CrtCodePage : public ::testing::Environment {
 public:
  void SetUp() override {
    if (kFixedTextCodePage != 0) {
      ASSERT_EQ(_setmbcp(static_cast<int>(kFixedTextCodePage)), 0);
    }
  }
};
const auto* const kCrtCodePage = ::testing::AddGlobalTestEnvironment(new Win32CrtCodePage);

TEST(Win32Environment, RunsWithTheTraditionalChineseAnsiCodePage) {
  if (kFixedTextCodePage != 0) {
    // The fixed build runs under any code page (tests/wine/run.sh: BRISOLT_WINE_LOCALE).
    EXPECT_EQ(ComponentCodePage(), kFixedTextCodePage);
    GTEST_SKIP() << "code page " << kFixedTextCodePage << " fixed by the build; the process's is " << GetACP();
  }
  ASSERT_EQ(GetACP(), 950u) << "tests/wine/run.sh sets LC_ALL=zh_TW.UTF-8 for this";
  EXPECT_EQ(ThreadAnsiCodePage(), 950u);
  EXPECT_EQ(ComponentCodePage(), 950u);
}

TEST(Win32MultiByteText, LeadBytesAreThoseOfTheCrt) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(byte)), _ismbblead(byte) != 0) << "byte " << byte;
  }
}

// Every double-byte character of the code page upper-cases as the CRT's _mbsupr does it, and
// every single byte as well.
TEST(Win32MultiByteText, UpperCaseIsThatOfTheCrtForEveryCharacter) {
  std::vector<std::string> differences;
  auto compare = [&](const std::string& text) {
    std::vector<unsigned char> crt(text.begin(), text.end());
    crt.push_back('\0');
    _mbsupr(crt.data());
    const std::string expected(reinterpret_cast<const char*>(crt.data()), text.size());
    if (ToUpperMb(text) != expected && differences.size() < 20) differences.push_back(text);
  };
  for (unsigned byte = 1; byte < 256; ++byte) {
    if (!IsLeadByte(static_cast<unsigned char>(byte))) compare(std::string(1, static_cast<char>(byte)));
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      compare({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  EXPECT_TRUE(differences.empty()) << differences.size() << " characters differ, the first: "
                                   << ::testing::PrintToString(differences.front());
  // The full-width letters are the case that matters for customer IDs.
  EXPECT_EQ(ToUpperMb("a\xA2\xE9z"), "A\xA2\xCFZ");
}

TEST(Win32MultiByteText, ComparisonOrdersAsTheCrtDoes) {
  const std::vector<std::string> texts = {
      "", "A", "AB", "ABC", "B", "a", "\x7F", "\x80", "\xFF", "\xA4\xA4", "\xA4\xA5", "\xA4\x40",
      "A\xA4\xA4", "\xA4\xA4" "A", "\xF9\xFE", "\xA2\xCF", "\x81\x40"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int crt = _mbscmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                              reinterpret_cast<const unsigned char*>(b.c_str()));
      EXPECT_EQ(Sign(CompareMb(a, b)), Sign(crt)) << ::testing::PrintToString(a) << " vs "
                                                  << ::testing::PrintToString(b);
    }
  }
}

TEST(Win32Bstr, IsAnOleAutomationStringOfTheThreadCodePage) {
  // U+4E2D U+6587 ("Chinese") in code page 950, and a text with a double quote.
  const struct {
    std::string narrow;
    std::u16string wide;
  } cases[] = {{"\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"}, {"", u""}, {"a\"b", u"a\"b"}};
  for (const auto& c : cases) {
    OwnedBstr bstr(c.narrow);
    ASSERT_NE(bstr.get(), nullptr);
    const BSTR raw = static_cast<BSTR>(bstr.get());
    EXPECT_EQ(SysStringLen(raw), c.wide.size());
    EXPECT_EQ(SysStringByteLen(raw), c.wide.size() * 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(raw), SysStringLen(raw)), c.wide);
    EXPECT_EQ(raw[c.wide.size()], L'\0');
    EXPECT_EQ(ReadBstr(bstr.get()), c.narrow);
  }
  EXPECT_EQ(ReadBstr(nullptr), "");
}

TEST(Win32CodePage, AnUnknownCodePageGivesTheSystemsCode) {
  std::u16string wide = u"kept";
  EXPECT_EQ(NarrowToWide("abc", 12345, wide), static_cast<unsigned>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(wide, u"kept");
}

std::string Narrow(const std::wstring& wide) {
  std::string narrow;
  WideToNarrow(std::u16string(wide.begin(), wide.end()), CP_ACP, narrow);
  return narrow;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, length);
}

TEST(Win32ModuleLoader, LoadsFromTheDirectoryOfTheModuleThatHoldsTheCode) {
  // Linked into this test program, the loader's "own module" is the program, which lies in the
  // build's bin directory beside the component double.
  ModuleHandle module = LoadComponentModule(ComponentFileName());
  ASSERT_NE(module, nullptr);
  const std::wstring self = ModulePath(nullptr);
  const std::wstring expected = self.substr(0, self.find_last_of(L"\\/") + 1) + L"Tessaron.dll";
  EXPECT_EQ(_wcsicmp(ModulePath(static_cast<HMODULE>(module)).c_str(), expected.c_str()), 0)
      << Narrow(ModulePath(static_cast<HMODULE>(module)));
  EXPECT_NE(ResolveEntryPoint(module, "initWeb"), nullptr);
  EXPECT_EQ(ResolveEntryPoint(module, "noSuchEntry"), nullptr);
  ReleaseModule(module);
}

TEST(Win32ModuleLoader, AMissingFileFailsWithTheLoadersCode) {
  try {
    LoadComponentModule(L"NoSuchComponent.dll");
    FAIL() << "loaded a file that does not exist";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "LoadLibraryW(), code: 126");
  }
}

TEST(Win32LocalAddress, IsTheFirstAddressOfTheLocalHostAndLeavesWinSockAsItWas) {
  const std::string address = GetClientIP();
  in_addr parsed{};
  parsed.s_addr = inet_addr(address.c_str());
  EXPECT_NE(parsed.s_addr, INADDR_NONE) << address;
  EXPECT_EQ(address, inet_ntoa(parsed));
  // Every start was matched by a clean-up: nothing is left to clean up now.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
}  // namespace brisolt::platform
