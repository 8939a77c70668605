#pragma once
// One bare SQLCipher key derivation: the cost every new connection to the
// store pays before its first read, measured on the engine itself so that
// nothing of the pool or the migrations is in the figure.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen::bench {

// Opens `store` (which must exist), gives `passphrase` as its key and reads
// the schema once, which derives the key from the passphrase and the file's
// salt with the file's cipher settings. The error is the engine's message.
Result<void, std::string> derive_key_once(const std::filesystem::path& store, std::string_view passphrase);

}  // namespace tavolen::bench
