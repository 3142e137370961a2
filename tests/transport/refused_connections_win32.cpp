// connect() as WinINet sees it: the entry of ws2_32's connect in wininet.dll's import table is
// pointed at a function of the test program, which refuses what refused_connections.h arms and
// hands every other call to ws2_32. The patch is made once, the first time refusals are armed,
// and stays for the life of the process.
#include "refused_connections.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace brisolt::test {
namespace {

using Connect = int(WSAAPI*)(SOCKET, const sockaddr*, int);

struct Refusals {
  std::mutex mutex;
  bool armed = false;
  unsigned port = 0;
  std::chrono::milliseconds holdFirst{0};
  std::set<std::string> refusedAddresses;  // the address bytes, port included
  int refused = 0;
  Connect systemConnect = nullptr;
};

Refusals& State() {
  static Refusals refusals;
  return refusals;
}

unsigned PortOf(const sockaddr* address, int length) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in)))
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6)))
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

// Whether this attempt is refused; the first refusal waits before it answers.
bool Refuses(const sockaddr* address, int length) {
  Refusals& state = State();
  std::chrono::milliseconds hold{0};
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.armed || PortOf(address, length) != state.port) return false;
    std::string bytes(reinterpret_cast<const char*>(address), static_cast<std::size_t>(length));
    if (!state.refusedAddresses.insert(std::move(bytes)).second) return false;
    if (state.refused++ == 0) hold = state.holdFirst;
  }
  std::this_thread::sleep_for(hold);
  return true;
}

int WSAAPI RefusingConnect(SOCKET socket, const sockaddr* address, int length) {
  if (Refuses(address, length)) {
    WSASetLastError(WSAECONNREFUSED);
    return SOCKET_ERROR;
  }
  return State().systemConnect(socket, address, length);
}

// Points wininet.dll's import of ws2_32!connect at RefusingConnect.
void PatchWinInetConnect() {
  Refusals& state = State();
  if (state.systemConnect != nullptr) return;
  auto* base = reinterpret_cast<BYTE*>(LoadLibraryA("wininet.dll"));
  if (base == nullptr) throw std::runtime_error("wininet.dll not loaded");
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "ws2_32.dll") != 0) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "connect") != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&entries->u1.Function, sizeof(entries->u1.Function), PAGE_READWRITE, &protection)) {
        throw std::runtime_error("wininet.dll's import table cannot be written");
      }
      state.systemConnect = reinterpret_cast<Connect>(entries->u1.Function);
      entries->u1.Function = reinterpret_cast<decltype(entries->u1.Function)>(&RefusingConnect);
      VirtualProtect(&entries->u1.Function, sizeof(entries->u1.Function), protection, &protection);
      return;
    }
  }
  throw std::runtime_error("wininet.dll does not import ws2_32's connect by name");
}

}  // namespace

void RefuseFirstConnections(unsigned port, std::chrono::milliseconds holdFirst) {
  PatchWinInetConnect();
  Refusals& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = true;
  state.port = port;
  state.holdFirst = holdFirst;
  state.refusedAddresses.clear();
  state.refused = 0;
}

int StopRefusing() {
  Refusals& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = false;
  return state.refused;
}

}  // namespace brisolt::test
