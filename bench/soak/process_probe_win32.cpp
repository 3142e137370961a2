#include "process_probe.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

namespace soak {
namespace {

long ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  long count = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  CloseHandle(snapshot);
  return count;
}

}  // namespace

void PrepareNetwork() {}

std::string ProcessFigures() {
  // A running process always holds handles and private memory: a 0 means the system does not
  // count them (Wine), and is left out rather than shown as a flat line.
  std::string figures;
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0)
    figures += "handles=" + std::to_string(handles);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof memory)) {
    if (memory.PrivateUsage > 0) figures += " private_bytes=" + std::to_string(memory.PrivateUsage);
    if (memory.WorkingSetSize > 0) figures += " working_set=" + std::to_string(memory.WorkingSetSize);
  }
  long threads = ThreadCount();
  if (threads >= 0) figures += " win_threads=" + std::to_string(threads);
  return figures;
}

}  // namespace soak
