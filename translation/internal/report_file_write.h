// Writing a whole file that the user asked for, with the failure reported to the user.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to `path` through a `FileReplacement`. When the file cannot be created, written or
// closed, shows the save-failure message naming `path` and the system's reason, and returns false.
bool write_file_or_report(const std::string& path, std::string_view bytes);
