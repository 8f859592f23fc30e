// The remembered port of the loopback server.
//
// The page's local storage belongs to its origin, and the origin includes the port, so the port
// is picked once and reused: a changing port would make the page forget its preferences at every
// start. Only when the stored port is taken is a new one picked and stored. Thread rules: plain
// file access; called once at start-up.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.hpp"

namespace tarvex::shell {

// The file holding the port, "<config>/port".
std::filesystem::path portFilePath(const std::filesystem::path& configDir);

// The stored port, when the file holds one in 1..65535.
std::optional<int> readStoredPort(const std::filesystem::path& file);

// Writes the port beside the file and renames it into place, so a reader never sees half.
[[nodiscard]] Status storePort(const std::filesystem::path& file, int port);

}  // namespace tarvex::shell
