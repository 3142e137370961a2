// Whole-file reads and writes for the data directory. Writes go to a temporary file that then
// replaces the target, so a reader never sees half a file.
#pragma once

#include <optional>
#include <string>

namespace sandbox {

std::optional<std::string> ReadFileText(const std::string& path);

// `privateFile` makes the file readable by its owner only (keys). Throws std::runtime_error.
void WriteFileText(const std::string& path, const std::string& text, bool privateFile = false);

}  // namespace sandbox
