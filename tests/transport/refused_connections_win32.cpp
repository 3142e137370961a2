// connect() as WinINet sees it: the entry of ws2_32's connect in wininet.dll's import table is
// pointed at a function of the test program, which refuses what refused_connections.h arms and
// hands every other call to ws2_32. The entry is changed once, the first time refusals are
// armed, and stays so for the life of the process.
#include "refused_connections.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace brisolt::test {
namespace {

using Connect = int(WSAAPI*)(SOCKET, const sockaddr*, int);
Connect g_systemConnect = nullptr;

unsigned PortOf(const sockaddr* address, int length) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in)))
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6)))
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

int WSAAPI RefusingConnect(SOCKET socket, const sockaddr* address, int length) {
  if (length > 0 && RefusesConnection(PortOf(address, length), address, static_cast<std::size_t>(length))) {
    WSASetLastError(WSAECONNREFUSED);
    return SOCKET_ERROR;
  }
  return g_systemConnect(socket, address, length);
}

// Points wininet.dll's import of ws2_32!connect at RefusingConnect.
void PatchWinInetConnect() {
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
      g_systemConnect = reinterpret_cast<Connect>(entries->u1.Function);
      entries->u1.Function = reinterpret_cast<decltype(entries->u1.Function)>(&RefusingConnect);
      VirtualProtect(&entries->u1.Function, sizeof(entries->u1.Function), protection, &protection);
      return;
    }
  }
  throw std::runtime_error("wininet.dll does not import ws2_32's connect by name");
}

}  // namespace

void InterceptConnections() {
  static std::once_flag patched;
  std::call_once(patched, PatchWinInetConnect);
}

}  // namespace brisolt::test
