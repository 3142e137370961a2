/*
 * Reads the sandbox's text files afresh on each call, scanning the outbox to its end so that the
 * last matching line wins.
 */
#include "outbox.h"

#include <fstream>

#include "ascii_text.h"

namespace demo {

std::optional<std::string> NewestCode(const std::string& outboxPath, const std::string& customer) {
  std::ifstream outbox(outboxPath);
  std::optional<std::string> newest;
  std::string line;
  // The blanks around the field make the ID match whole: A12 does not match customer=A123.
  const std::string who = " customer=" + customer + " ";
  while (std::getline(outbox, line)) {
    std::size_t code = line.rfind(" code=");
    if (line.find(who) != std::string::npos && code != std::string::npos)
      newest = line.substr(code + 6);
  }
  return newest;
}

std::string FirstLine(const std::string& path) {
  // A file that cannot be opened leaves `line` empty, which is what callers test for.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return sandbox::TrimBlanks(line);
}

}  // namespace demo
