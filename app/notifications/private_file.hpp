#pragma once
// Writes a whole file so that a reader never meets half of it: the bytes go
// to a temporary file beside it, readable by the user only, which is then
// renamed over the old one.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::notifications {

// Whether the bytes reach the disk before the rename. A file that is written
// again from the store before anyone can read it after a crash need not be.
enum class Flush { BeforeRename, None };

// The directory must exist; it is not created here. The error is the
// system's text.
tavolen::Result<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes,
                                                      Flush flush = Flush::BeforeRename);

}  // namespace tavolen_lib::notifications
