// Counting and failing allocation functions for the out-of-memory tests.
//
// This program defines the process's malloc, calloc, realloc, free, the aligned forms and every
// form of operator new and delete (allocation_hooks.cpp). Every allocation of the process goes
// through them, also those of the loaded library copy, libstdc++, libcurl, OpenSSL and the
// dynamic loader, since a definition in the executable comes first in the global lookup scope.
// They forward to glibc's own allocator. While one thread is armed, its allocations are
// counted and the chosen one fails (malloc and friends give null with ENOMEM, operator new
// throws std::bad_alloc), and every block it gets is remembered until it is freed, by any
// thread, so that what an operation leaves behind can be listed.
//
// Allocations made inside the signing component double are neither counted nor remembered:
// the component is not part of the library, and the double ends the process when an allocation
// of its own fails.
//
// This cannot coexist with a sanitizer's allocator, so the tests that use it are built only
// without sanitizers (tests/allocation_sweeps/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brisolt::oom {

// Must be called once before the first Arm, while nothing is armed: loads what the hooks'
// own stack walk needs, so that it never allocates inside a counted call. With the environment
// variable BRISOLT_OOM_TRACE set, the call stack of every listed block is kept for reports.
void PrepareHooks();

// Who asked for an allocation, judged by the first caller outside libstdc++ and the C library:
// the library copy under test, the component double's copy (never counted), or anything else
// (libcurl, OpenSSL, the loader), counted apart so that a sweep can cover the library's own
// allocations one by one and sample the rest.
enum class Origin : unsigned char { Library, Foreign, Component };

// The modules of the copy under test: each is named by an address inside it.
void SetModules(const void* libraryAddress, const void* componentAddress);

// Starts counting the calling thread's allocations. The allocation of `origin` numbered `failAt`
// (from 1) fails, once, or with `lasting` every one of that origin from it on, as memory that
// stays exhausted; 0 fails none. Forgets the blocks of the previous window.
void Arm(Origin origin, std::uint64_t failAt, bool lasting = false);

struct WindowCounts {
  std::uint64_t library = 0;  // counted allocation calls by origin, the failed one included
  std::uint64_t foreign = 0;
  // Blocks made before the window and freed in it by the calling thread, by origin: a cache
  // entry replaced by a new one, say.
  std::uint64_t libraryReleasedEarlier = 0;
  std::uint64_t foreignReleasedEarlier = 0;
  bool injected = false;  // the chosen allocation was reached and failed
  bool overflow = false;  // more live blocks than the table holds: the list is incomplete
};

// Stops counting on the calling thread. The window's blocks stay listed, and are still
// removed when freed, until the next Arm.
WindowCounts Disarm();

struct LiveBlock {
  const void* address;
  std::size_t size;
  const void* caller;  // return address of the allocation call
  Origin origin;
  std::vector<const void*> trace;  // the allocation's call stack, with BRISOLT_OOM_TRACE set
};

// The blocks allocated in the current window that are still not freed.
std::vector<LiveBlock> LiveBlocks();

// From now on, every block of the library's (Origin::Library) listed in a window is searched,
// when it is freed or moved by realloc, for each of `secrets` (at most 4, each 1 to 128 bytes);
// an empty list stops the search. Forgets earlier findings. The secrets whose bit is set in
// `inOpenSslToo` (bit i for secrets[i]) are looked for in OpenSSL's blocks (allocated by
// libcrypto or libssl) as well. While the search is on, every block listed is zeroed when it
// is allocated (and the part a realloc adds), so what is found is what was written there.
void WatchFreedBlocksFor(const std::vector<std::string>& secrets, unsigned inOpenSslToo = 0);

struct FreedSecret {
  const void* caller;  // return address of the block's allocation call
  std::size_t size;
  std::size_t secret;  // index into the list given to WatchFreedBlocksFor
};

// The freed blocks found holding one of the watched texts, since WatchFreedBlocksFor.
std::vector<FreedSecret> FreedBlocksHoldingSecrets();

// With BRISOLT_OOM_TRACE set, the call stack of the allocation that was last made to fail.
std::vector<const void*> FailedAllocationTrace();

// "module!symbol+offset" of a code address, for reports.
std::string DescribeAddress(const void* address);

}  // namespace brisolt::oom
