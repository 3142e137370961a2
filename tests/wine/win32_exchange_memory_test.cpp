// What the Windows exchange leaves in the memory it lets go of: every block that the library's
// code frees while an exchange runs (and until WinINet has let go of it) is scanned for the
// answer's last bytes and the request body. The program's own operator new and delete stand in
// for the C++ run time's, so that the scan sees exactly the library's blocks and none of
// WinINet's own.
#include <malloc.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/https_exchange.h"
#include "test_gateway.h"

namespace {

std::atomic<bool> g_scanning{false};
std::atomic<int> g_blocksWithTheMarker{0};
char g_marker[64];
std::size_t g_markerSize = 0;

void ScanAndFree(void* block) {
  if (block == nullptr) return;
  if (g_scanning.load() && g_markerSize != 0) {
    const std::size_t size = _msize(block);
    const char* bytes = static_cast<const char*>(block);
    for (std::size_t i = 0; i + g_markerSize <= size; ++i) {
      if (std::memcmp(bytes + i, g_marker, g_markerSize) == 0) {
        g_blocksWithTheMarker.fetch_add(1);
        break;
      }
    }
  }
  std::free(block);
}

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { ScanAndFree(block); }
void operator delete[](void* block) noexcept { ScanAndFree(block); }
void operator delete(void* block, std::size_t) noexcept { ScanAndFree(block); }
void operator delete[](void* block, std::size_t) noexcept { ScanAndFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ScanAndFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ScanAndFree(block); }

namespace brisolt::test {
namespace {

void SetMarker(const std::string& marker) {
  std::memcpy(g_marker, marker.data(), marker.size());
  g_markerSize = marker.size();
}

class Win32ExchangeMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExchangeTimeoutsForTesting(platform::ExchangeTimeouts{});
    try {
      TestGateway::Get().Reset();
    } catch (const std::exception& failure) {
      GTEST_FAIL() << failure.what();
    }
  }

  // Runs one exchange with the scan on, until the exchange's blocks are all let go (WinINet
  // lets go of its share once its handles are closed); returns the answer.
  static std::string ScannedExchange(const std::string& body) {
    g_blocksWithTheMarker.store(0);
    g_scanning.store(true);
    std::string answer = platform::PostExchange({true, "localhost", static_cast<unsigned>(Service::Gateway),
                                                 "/Gateway/GatewayText.ashx"},
                                                body);
    Sleep(300);
    g_scanning.store(false);
    return answer;
  }
};

// The last chunk of an answer longer than one read, and a short one read in one piece.
TEST_F(Win32ExchangeMemory, TheReadBufferKeepsNothingOfTheAnswer) {
  const std::string marker = "last-chunk-7Q2vX9";
  SetMarker(marker);
  const std::size_t lengths[] = {64, 3 * 4096 + 100};
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    TestGateway::Get().Reset();
    const std::string body = "{\"Code\":\"000\",\"Pad\":\"" + std::string(length, 'p') + marker + "\"}";
    TestGateway::Get().Answer(Service::Gateway, body);
    const std::string answer = ScannedExchange("{}");
    EXPECT_EQ(answer, body);
    EXPECT_EQ(g_blocksWithTheMarker.load(), 0) << "a freed block of the exchange still holds the answer's last bytes";
  }
}

// The body the exchange copies for WinINet (it may hold the password) is wiped as well, on a
// good exchange and on one that ends at its deadline with WinINet still holding its share.
TEST_F(Win32ExchangeMemory, TheCopyOfTheBodyIsWiped) {
  const std::string password = "pw-3Kx8Lq0";
  SetMarker(password);
  const std::string body = "{\"Password\":\"" + password + "\"}";
  TestGateway::Get().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  EXPECT_EQ(ScannedExchange(body), "{\"Code\":\"000\"}");
  EXPECT_EQ(g_blocksWithTheMarker.load(), 0);

  TestGateway::Get().Reset();
  ScriptedAnswer silent;
  silent.behaviour = "silent";
  TestGateway::Get().Enqueue(Service::Gateway, silent);
  platform::ExchangeTimeouts shortened;
  shortened.deadlineMs = 1000;
  platform::SetExchangeTimeoutsForTesting(shortened);
  EXPECT_EQ(ScannedExchange(body), "");
  EXPECT_EQ(g_blocksWithTheMarker.load(), 0);
}

}  // namespace
}  // namespace brisolt::test
