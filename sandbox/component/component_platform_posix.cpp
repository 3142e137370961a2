/*
 * Supplies the POSIX side of the platform functions: finding the component's own directory,
 * formatting times, converting UTF-16 to code page 950 and creating files and directories. The
 * functions share no state, and each reports failure through its return value.
 */
#include "component_platform.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaron {

std::string ComponentDirectory() {
  Dl_info info{};
  // The lookup uses an address inside this component, so it names the shared object that holds
  // this code and not the host program.
  if (dladdr(reinterpret_cast<void*>(&ComponentDirectory), &info) == 0 || !info.dli_fname)
    return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string LocalTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

std::optional<std::string> HostBytes(const std::u16string& text) {
  // The byte order is named because plain "UTF-16" would let iconv look for a byte order mark.
  iconv_t converter = iconv_open("CP950", "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  std::size_t inLeft = text.size() * sizeof(char16_t);
  bool ok = true;
  char buffer[1024];
  while (inLeft > 0 && ok) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    std::size_t result = iconv(converter, &in, &inLeft, &to, &toLeft);
    out.append(buffer, sizeof buffer - toLeft);
    // E2BIG only means the buffer is full: iconv has moved in and inLeft on, so the next round
    // continues from there. Any other error, such as a character the code page lacks, ends the
    // conversion.
    ok = result != static_cast<std::size_t>(-1) || errno == E2BIG;
  }
  iconv_close(converter);
  if (!ok) return std::nullopt;
  return out;
}

bool CreateNewFile(const std::string& path, const std::string& bytes, bool privateFile) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  privateFile ? 0600 : 0644);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Success needs every byte written and flushed, so WriteText never renames a partial file over a
  // good one.
  bool ok = written == bytes.size() && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even when writing
  // failed.
  return ::close(fd) == 0 && ok;
}

bool MakeStoreDirectory(const std::string& path) {
  // Searching from index 1 skips the leading slash. "/a/b/c" makes "/a" and "/a/b" with mode 0755,
  // then "/a/b/c" itself with 0700.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  // EEXIST is also what a plain file at this path gives, so the kind is checked at the end.
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tessaron
