// The archive's central directory as stored: raw name bytes, extra fields and attributes.
//
// The zip library substitutes Unicode Path names on its own (without checking that they are
// valid UTF-8) and hides the extra field it took them from, so the names are read here from the
// stored records instead; the same records are compared with the library's view of the archive,
// so the two readers cannot disagree about which entry is which. Thread rules: pure reads
// through the archive's descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "tarvex_updater/archive_file.hpp"

namespace tarvex::updater {

struct CentralRecord {
  std::string storedName;
  std::string extra;
  std::uint16_t madeBy = 0;  // high byte: the host system that wrote the entry (3 = Unix)
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t externalAttributes = 0;
};

inline constexpr std::uint8_t kHostUnix = 3;

// Every record in stored order; an error for an archive whose directory cannot be read.
[[nodiscard]] Result<std::vector<CentralRecord>> readCentralDirectory(const ArchiveFile& archive);

}  // namespace tarvex::updater
