#include "allocation_hooks.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <link.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// glibc's own allocator, which the definitions below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);
}

namespace brisolt::oom {
namespace {

// --- what the calling thread is doing -----------------------------------------------------------

struct ThreadWindow {
  bool armed;
  bool inHook;                       // the hooks' own work (the stack walk) allocates nothing that counts
  std::uint64_t counted[2];          // by origin: library, foreign
  std::uint64_t releasedEarlier[2];  // blocks from before the window freed in it, by origin
  Origin failOrigin;
  std::uint64_t failAt;
  bool lasting;  // every allocation of failOrigin from failAt on fails
  bool injected;
};
thread_local ThreadWindow t_window __attribute__((tls_model("initial-exec"))) = {};

// --- code ranges of modules -------------------------------------------------------------------------

struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  bool Holds(const void* address) const {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    return a >= begin && a < end;
  }
};

struct RangeSearch {
  std::uintptr_t address;
  const char* nameFragment;
  CodeRange found;
};

int FindRange(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<RangeSearch*>(data);
  CodeRange range{UINTPTR_MAX, 0};
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr, end = begin + segment.p_memsz;
    range.begin = std::min(range.begin, begin);
    range.end = std::max(range.end, end);
    if (search->address >= begin && search->address < end) holds = true;
  }
  const bool named = search->nameFragment != nullptr && info->dlpi_name != nullptr &&
                     std::strstr(info->dlpi_name, search->nameFragment) != nullptr;
  if (!holds && !named) return 0;
  search->found = range;
  return 1;
}

CodeRange RangeOf(const void* address, const char* nameFragment = nullptr) {
  RangeSearch search{reinterpret_cast<std::uintptr_t>(address), nameFragment, {}};
  dl_iterate_phdr(FindRange, &search);
  return search.found;
}

CodeRange g_program;     // this executable: the hooks' own frames
CodeRange g_cxxRuntime;  // libstdc++ and the C library allocate on behalf of whoever called them
CodeRange g_cRuntime;
CodeRange g_library;   // the library copy under test
CodeRange g_excluded;  // the component double's copy
// OpenSSL's two modules. Its buffers are allocated through libcrypto's CRYPTO_malloc, which
// ends in a tail call of malloc: the caller seen is then the code that asked, libssl's for the
// TLS record buffers.
CodeRange g_libCrypto;
CodeRange g_libSsl;

bool InOpenSsl(const void* address) { return g_libCrypto.Holds(address) || g_libSsl.Holds(address); }

bool InRuntime(const void* address) { return g_cxxRuntime.Holds(address) || g_cRuntime.Holds(address); }

// Who made the allocation: the library (its own code, or libstdc++ and the C library called from
// it), the component, or anything else (libcurl, OpenSSL, the loader).
Origin OriginOf(const void* caller) {
  if (g_excluded.Holds(caller)) return Origin::Component;
  if (g_library.Holds(caller)) return Origin::Library;
  if (!InRuntime(caller)) return Origin::Foreign;
  void* frames[32];
  t_window.inHook = true;
  const int count = backtrace(frames, 32);
  t_window.inHook = false;
  // The first frames are the hooks' own, and operator new is among them when the runtime
  // allocates for the exception it throws; the test's own code only calls the library.
  int i = 0;
  while (i < count && (g_program.Holds(frames[i]) || InRuntime(frames[i]))) ++i;
  if (i == count) return Origin::Foreign;
  if (g_excluded.Holds(frames[i])) return Origin::Component;
  return g_library.Holds(frames[i]) ? Origin::Library : Origin::Foreign;
}

// --- the blocks of the current window ---------------------------------------------------------

constexpr std::size_t kSlotBits = 18;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
void* const kTombstone = reinterpret_cast<void*>(1);

struct Slot {
  void* address;
  std::size_t size;
  const void* caller;
  std::uint32_t generation;
  Origin origin;
};
Slot g_slots[kSlots];
// With BRISOLT_OOM_TRACE set, the call stack of each listed block's allocation, for reports.
constexpr int kTraceDepth = 14;
void* (*g_traces)[kTraceDepth] = nullptr;
std::uint32_t g_generation = 1;
std::atomic<long> g_liveBlocks{0};
bool g_overflow = false;
std::atomic_flag g_tableLock = ATOMIC_FLAG_INIT;

class TableLock {
 public:
  TableLock() {
    while (g_tableLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~TableLock() { g_tableLock.clear(std::memory_order_release); }
};

std::size_t SlotOf(const void* address) {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(address) >> 4) * 0x9E3779B97F4A7C15ull >>
                                  (64 - kSlotBits));
}

bool SlotInUse(const Slot& slot) { return slot.generation == g_generation && slot.address != nullptr; }

void Remember(void* address, std::size_t size, const void* caller, Origin origin) {
  // The stack is walked before the table is locked: the walk may free memory of its own.
  void* trace[kTraceDepth] = {};
  if (g_traces != nullptr) {
    const bool wasInHook = t_window.inHook;
    t_window.inHook = true;
    backtrace(trace, kTraceDepth);
    t_window.inHook = wasInHook;
  }
  TableLock lock;
  std::size_t i = SlotOf(address);
  for (std::size_t probes = 0; probes < kSlots / 2; ++probes, i = (i + 1) & (kSlots - 1)) {
    Slot& slot = g_slots[i];
    // A fresh block cannot already be listed (its earlier life ended in a free), so a tombstone
    // may take it.
    if (!SlotInUse(slot) || slot.address == kTombstone) {
      slot = Slot{address, size, caller, g_generation, origin};
      if (g_traces != nullptr) std::memcpy(g_traces[i], trace, sizeof trace);
      g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  g_overflow = true;
}

// Removes the block from the list; gives whether it was listed.
bool Forget(void* address, Slot* removed = nullptr) {
  if (address == nullptr || g_liveBlocks.load(std::memory_order_relaxed) == 0) return false;
  TableLock lock;
  std::size_t i = SlotOf(address);
  for (std::size_t probes = 0; probes < kSlots / 2; ++probes, i = (i + 1) & (kSlots - 1)) {
    Slot& slot = g_slots[i];
    if (slot.generation != g_generation || slot.address == nullptr) return false;
    if (slot.address == address) {
      if (removed != nullptr) *removed = slot;
      slot.address = kTombstone;
      g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

// With tracing on, the call stack of the allocation that was made to fail.
void* g_failedTrace[kTraceDepth] = {};

// --- secrets left in freed blocks ----------------------------------------------------------------

// The texts that no block of the library's may still hold when it is freed, those that no block
// of OpenSSL's may hold either (the library has it wipe what it decrypted), and the blocks found
// holding one. Fixed storage: the hooks must not allocate while they look.
constexpr std::size_t kMaxSecrets = 4, kMaxSecretSize = 128, kMaxFindings = 32;
char g_secrets[kMaxSecrets][kMaxSecretSize];
std::size_t g_secretSizes[kMaxSecrets];
std::size_t g_secretCount = 0;
unsigned g_openSslSecrets = 0;  // bit s: secret s is looked for in OpenSSL's blocks too
FreedSecret g_findings[kMaxFindings];
std::atomic<std::size_t> g_findingCount{0};

// Looks at a listed block of the library's or OpenSSL's that is about to be freed.
void InspectFreed(const void* block, const Slot& slot) {
  const bool library = slot.origin == Origin::Library;
  if (!library && !InOpenSsl(slot.caller)) return;
  for (std::size_t s = 0; s < g_secretCount; ++s) {
    if (!library && (g_openSslSecrets & (1u << s)) == 0) continue;
    if (memmem(block, slot.size, g_secrets[s], g_secretSizes[s]) == nullptr) continue;
    const std::size_t at = g_findingCount.fetch_add(1);
    if (at < kMaxFindings) g_findings[at] = FreedSecret{slot.caller, slot.size, s};
  }
}

// A fresh block holds whatever its memory last held, which may be text another module freed
// without wiping it (libcurl's request buffer, say). While freed blocks are searched, a listed
// block starts out zeroed, so that a secret found in it when it is freed is one written there
// during its own life, not left by an earlier one.
void ClearWhileWatching(void* bytes, std::size_t size) {
  if (g_secretCount != 0) std::memset(bytes, 0, size);
}

// --- counting ---------------------------------------------------------------------------------

// What one allocation call is to the armed thread's window.
enum class Verdict { NotCounted, Counted, Fails };

Verdict Judge(const void* caller, Origin* origin) {
  if (!t_window.armed || t_window.inHook) return Verdict::NotCounted;
  *origin = OriginOf(caller);
  if (*origin == Origin::Component) return Verdict::NotCounted;
  const std::uint64_t number = ++t_window.counted[*origin == Origin::Library ? 0 : 1];
  const bool fails = t_window.failAt != 0 && (t_window.lasting ? number >= t_window.failAt : number == t_window.failAt);
  if (*origin != t_window.failOrigin || !fails) return Verdict::Counted;
  t_window.injected = true;
  if (g_traces != nullptr) {
    t_window.inHook = true;
    const int depth = backtrace(g_failedTrace, kTraceDepth);
    for (int d = depth; d < kTraceDepth; ++d) g_failedTrace[d] = nullptr;
    t_window.inHook = false;
  }
  return Verdict::Fails;
}

template <typename Allocate>
void* Allocation(std::size_t size, const void* caller, Allocate&& allocate) {
  Origin origin = Origin::Foreign;
  switch (Judge(caller, &origin)) {
    case Verdict::NotCounted:
      return allocate();
    case Verdict::Fails:
      errno = ENOMEM;
      return nullptr;
    case Verdict::Counted:
      break;
  }
  void* block = allocate();
  if (block == nullptr) return nullptr;
  ClearWhileWatching(block, size);
  Remember(block, size, caller, origin);
  return block;
}

void Release(void* block, const void* caller) {
  Slot listed{};
  if (Forget(block, &listed)) {
    InspectFreed(block, listed);
  } else if (block != nullptr && t_window.armed && !t_window.inHook) {
    const Origin origin = OriginOf(caller);
    if (origin != Origin::Component) ++t_window.releasedEarlier[origin == Origin::Library ? 0 : 1];
  }
  __libc_free(block);
}

void* NewBlock(std::size_t size, const void* caller) {
  return Allocation(size, caller, [&] { return __libc_malloc(size); });
}

void* NewAlignedBlock(std::size_t size, std::align_val_t alignment, const void* caller) {
  return Allocation(size, caller, [&] { return __libc_memalign(static_cast<std::size_t>(alignment), size); });
}

}  // namespace

void PrepareHooks() {
  // The first backtrace loads the unwinder; after that it allocates nothing.
  void* frames[4];
  backtrace(frames, 4);
  g_program = RangeOf(reinterpret_cast<const void*>(&PrepareHooks));
  g_cxxRuntime = RangeOf(nullptr, "libstdc++.so");
  g_cRuntime = RangeOf(nullptr, "libc.so");
  if (std::getenv("BRISOLT_OOM_TRACE") != nullptr && g_traces == nullptr) {
    void* traces =
        mmap(nullptr, sizeof(void* [kTraceDepth]) * kSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (traces != MAP_FAILED) g_traces = static_cast<void*(*)[kTraceDepth]>(traces);
  }
}

void WatchFreedBlocksFor(const std::vector<std::string>& secrets, unsigned inOpenSslToo) {
  g_secretCount = 0;
  g_openSslSecrets = inOpenSslToo;
  g_findingCount.store(0);
  for (const std::string& secret : secrets) {
    if (g_secretCount == kMaxSecrets || secret.empty() || secret.size() > kMaxSecretSize) continue;
    std::memcpy(g_secrets[g_secretCount], secret.data(), secret.size());
    g_secretSizes[g_secretCount++] = secret.size();
  }
}

std::vector<FreedSecret> FreedBlocksHoldingSecrets() {
  const std::size_t count = std::min(g_findingCount.load(), kMaxFindings);
  return std::vector<FreedSecret>(g_findings, g_findings + count);
}

void SetModules(const void* libraryAddress, const void* componentAddress) {
  g_library = RangeOf(libraryAddress);
  g_excluded = RangeOf(componentAddress);
  g_libCrypto = RangeOf(nullptr, "libcrypto.so");
  g_libSsl = RangeOf(nullptr, "libssl.so");
}

void Arm(Origin origin, std::uint64_t failAt, bool lasting) {
  {
    TableLock lock;
    ++g_generation;
    g_liveBlocks.store(0, std::memory_order_relaxed);
    g_overflow = false;
  }
  t_window = ThreadWindow{true, false, {0, 0}, {0, 0}, origin, failAt, lasting, false};
}

WindowCounts Disarm() {
  t_window.armed = false;
  TableLock lock;
  return WindowCounts{t_window.counted[0],         t_window.counted[1], t_window.releasedEarlier[0],
                      t_window.releasedEarlier[1], t_window.injected,   g_overflow};
}

std::vector<LiveBlock> LiveBlocks() {
  struct Raw {
    Slot slot;
    void* trace[kTraceDepth];
  };
  std::vector<Raw> raw;
  if (g_liveBlocks.load() == 0) return {};
  // Nothing may allocate or free while the table is locked: the room is made first.
  raw.reserve(static_cast<std::size_t>(g_liveBlocks.load()) + 64);
  {
    TableLock lock;
    for (std::size_t i = 0; i < kSlots && raw.size() < raw.capacity(); ++i) {
      if (!SlotInUse(g_slots[i]) || g_slots[i].address == kTombstone) continue;
      raw.push_back(Raw{g_slots[i], {}});
      if (g_traces != nullptr) std::memcpy(raw.back().trace, g_traces[i], sizeof raw.back().trace);
    }
  }
  std::vector<LiveBlock> blocks;
  for (const Raw& r : raw) {
    LiveBlock block{r.slot.address, r.slot.size, r.slot.caller, r.slot.origin, {}};
    for (int d = 0; d < kTraceDepth && r.trace[d] != nullptr; ++d) block.trace.push_back(r.trace[d]);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<const void*> FailedAllocationTrace() {
  std::vector<const void*> trace;
  for (int d = 0; d < kTraceDepth && g_failedTrace[d] != nullptr; ++d) trace.push_back(g_failedTrace[d]);
  return trace;
}

std::string DescribeAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return "?";
  std::string text = info.dli_fname != nullptr ? info.dli_fname : "?";
  if (const char* slash = std::strrchr(text.c_str(), '/')) text = slash + 1;
  if (info.dli_sname != nullptr) {
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    text += std::string("!") + info.dli_sname + "+" + std::to_string(offset);
  } else {
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    text += "+" + std::to_string(offset);
  }
  return text;
}

}  // namespace brisolt::oom

// --- the process's allocation functions ---------------------------------------------------------
// The build hides symbols by default; these must be seen by every module of the process.
#define BRISOLT_OOM_EXPORT __attribute__((visibility("default")))

using brisolt::oom::NewAlignedBlock;
using brisolt::oom::NewBlock;
using brisolt::oom::Release;

extern "C" {

BRISOLT_OOM_EXPORT void* malloc(std::size_t size) { return NewBlock(size, __builtin_return_address(0)); }

BRISOLT_OOM_EXPORT void* calloc(std::size_t count, std::size_t size) {
  return brisolt::oom::Allocation(count * size, __builtin_return_address(0),
                                  [&] { return __libc_calloc(count, size); });
}

BRISOLT_OOM_EXPORT void* realloc(void* block, std::size_t size) {
  const void* caller = __builtin_return_address(0);
  if (block == nullptr) return NewBlock(size, caller);
  if (size == 0) {
    Release(block, caller);
    return nullptr;
  }
  brisolt::oom::Origin origin = brisolt::oom::Origin::Foreign;
  if (brisolt::oom::Judge(caller, &origin) == brisolt::oom::Verdict::Fails) {
    errno = ENOMEM;
    return nullptr;
  }
  // A block that was listed stays listed under its new address; resizing a block from before
  // the window does not make it the window's.
  brisolt::oom::Slot listed{};
  const bool wasListed = brisolt::oom::Forget(block, &listed);
  // A block that moves leaves its old content behind in freed memory.
  const std::size_t findingsBefore = brisolt::oom::g_findingCount.load();
  if (wasListed) brisolt::oom::InspectFreed(block, listed);
  void* moved = __libc_realloc(block, size);
  if (moved == block || moved == nullptr) brisolt::oom::g_findingCount.store(findingsBefore);
  if (wasListed && moved != nullptr && size > listed.size)
    brisolt::oom::ClearWhileWatching(static_cast<char*>(moved) + listed.size, size - listed.size);
  if (wasListed)
    brisolt::oom::Remember(moved != nullptr ? moved : block, moved != nullptr ? size : listed.size, listed.caller,
                           listed.origin);
  return moved;
}

BRISOLT_OOM_EXPORT void free(void* block) { Release(block, __builtin_return_address(0)); }

BRISOLT_OOM_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block =
      brisolt::oom::Allocation(size, __builtin_return_address(0), [&] { return __libc_memalign(alignment, size); });
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

BRISOLT_OOM_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return brisolt::oom::Allocation(size, __builtin_return_address(0), [&] { return __libc_memalign(alignment, size); });
}

BRISOLT_OOM_EXPORT void* memalign(std::size_t alignment, std::size_t size) {
  return brisolt::oom::Allocation(size, __builtin_return_address(0), [&] { return __libc_memalign(alignment, size); });
}

BRISOLT_OOM_EXPORT void* valloc(std::size_t size) {
  return brisolt::oom::Allocation(size, __builtin_return_address(0), [&] { return __libc_valloc(size); });
}

BRISOLT_OOM_EXPORT void* pvalloc(std::size_t size) {
  return brisolt::oom::Allocation(size, __builtin_return_address(0), [&] { return __libc_pvalloc(size); });
}

}  // extern "C"

BRISOLT_OOM_EXPORT void* operator new(std::size_t size) {
  void* block = NewBlock(size, __builtin_return_address(0));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

BRISOLT_OOM_EXPORT void* operator new[](std::size_t size) {
  void* block = NewBlock(size, __builtin_return_address(0));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

BRISOLT_OOM_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return NewBlock(size, __builtin_return_address(0));
}

BRISOLT_OOM_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return NewBlock(size, __builtin_return_address(0));
}

BRISOLT_OOM_EXPORT void* operator new(std::size_t size, std::align_val_t alignment) {
  void* block = NewAlignedBlock(size, alignment, __builtin_return_address(0));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

BRISOLT_OOM_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment) {
  void* block = NewAlignedBlock(size, alignment, __builtin_return_address(0));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

BRISOLT_OOM_EXPORT void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedBlock(size, alignment, __builtin_return_address(0));
}

BRISOLT_OOM_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedBlock(size, alignment, __builtin_return_address(0));
}

#define BRISOLT_OOM_DELETE(...)                                                                                  \
  BRISOLT_OOM_EXPORT void operator delete(__VA_ARGS__) noexcept { Release(block, __builtin_return_address(0)); } \
  BRISOLT_OOM_EXPORT void operator delete[](__VA_ARGS__) noexcept { Release(block, __builtin_return_address(0)); }
BRISOLT_OOM_DELETE(void* block)
BRISOLT_OOM_DELETE(void* block, std::size_t)
BRISOLT_OOM_DELETE(void* block, const std::nothrow_t&)
BRISOLT_OOM_DELETE(void* block, std::align_val_t)
BRISOLT_OOM_DELETE(void* block, std::size_t, std::align_val_t)
BRISOLT_OOM_DELETE(void* block, std::align_val_t, const std::nothrow_t&)
