/*
 * Reads and replaces whole files, opens append-only ones and prepares a private directory,
 * straight on POSIX calls. A write goes through a neighbouring ".new" file in a fixed order:
 * remove the old temporary, create, write, sync, rename. Failures surface in different ways:
 * reading gives nullopt, OpenForAppend gives -1, the others throw.
 */
#include "file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sandbox {
namespace {

// Reads errno, so no other call that may change it can come between the failure and this one.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  // An empty file gives an empty string, not nullopt, which is kept for files that cannot be
  // opened.
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::string& path, const std::string& text, bool privateFile) {
  std::string temporary = path + ".new";
  // A temporary left by a crash (or planted) is removed, not followed: unlink takes a link itself.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", temporary);
  // The mode is given at creation, so a private file is at no moment readable by others.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  privateFile ? 0600 : 0644);
  if (fd < 0) Fail("cannot create", temporary);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may overwrite errno, and the message must name the write error.
      int saved = errno;
      ::close(fd);
      errno = saved;
      Fail("cannot write", temporary);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) Fail("cannot write", temporary);
  // rename replaces a link at `path` by the file; it never writes through it.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) Fail("cannot replace", path);
}

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void MakePrivateDirectory(const std::string& path) {
  // The parents as usual, the directory itself 0700 from the start.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // For "/a/b/c" this makes "/a" and "/a/b"; the search starts at 1 to skip the root slash.
    std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make", parent);
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot make", path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) Fail("cannot look at", path);
  if (S_ISLNK(status.st_mode))
    throw std::runtime_error(path + " is a symbolic link: give the data directory itself");
  if (!S_ISDIR(status.st_mode)) throw std::runtime_error(path + " is not a directory");
  if (status.st_uid != ::geteuid()) throw std::runtime_error(path + " belongs to another user");
  // Group and other bits only: 0755 leaves 055 and is tightened, 0700 leaves 0 and is not touched.
  if ((status.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) Fail("cannot restrict", path);
}

}  // namespace sandbox
