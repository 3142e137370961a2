// What the development component needs of the operating system, one file per platform.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tessaron {

// The directory that holds this component's own file, or the empty text when unknown.
std::string ComponentDirectory();

// A point in time as the component reports validity dates: local time, "YYYY/MM/DD HH:MM:SS".
std::string LocalTimeText(std::time_t when);

// The text to sign in the bytes the host held: the library made the UTF-16 argument from the
// host's narrow text in code page 950 (the code page every side of the brokerage agrees on), so
// the component turns it back into those bytes. nullopt for characters that code page lacks.
std::optional<std::string> HostBytes(const std::u16string& text);

// Creates `path` new with these bytes: never an existing file, never through a link (POSIX:
// O_CREAT | O_EXCL | O_NOFOLLOW; Windows: CREATE_NEW, which also refuses a reparse point
// standing at the name). `privateFile`: readable by its owner only from the start.
bool CreateNewFile(const std::string& path, const std::string& bytes, bool privateFile);

// Makes the store directory (parents as usual) readable by its owner only when it is new.
bool MakeStoreDirectory(const std::string& path);

}  // namespace tessaron
