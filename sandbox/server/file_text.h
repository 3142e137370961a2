// Whole-file reads and writes for the data directory. Writes go to a temporary file, created
// new (never an existing file, never through a symbolic link), that then replaces the target,
// so a reader never sees half a file and a planted link is never written through.
#pragma once

#include <optional>
#include <string>

namespace sandbox {

std::optional<std::string> ReadFileText(const std::string& path);

// `privateFile` makes the file readable by its owner only (keys). Throws std::runtime_error.
void WriteFileText(const std::string& path, const std::string& text, bool privateFile = false);

// Opens `path` for appending, creating it (mode 0600) when missing and refusing a symbolic
// link; -1 with errno set when it cannot.
int OpenForAppend(const std::string& path);

// Makes the directory (and its missing parents) with mode 0700, or tightens an existing one of
// this user to 0700. Throws std::runtime_error when it is a symbolic link, not a directory, or
// another user's.
void MakePrivateDirectory(const std::string& path);

}  // namespace sandbox
