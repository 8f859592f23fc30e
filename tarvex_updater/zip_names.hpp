// Readable names of update archive entries.
//
// Archives made by Korean Windows tools store names in the legacy code page (EUC-KR, in practice
// its superset CP949) without saying so; newer tools add Info-ZIP's Unicode Path record (extra
// field 0x7075), which holds the UTF-8 name together with the CRC-32 of the stored name it
// belongs to, so a record left behind by a tool that later renamed the entry is recognised and
// ignored. Thread rules: pure functions; iconv descriptors are opened per call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvex::updater {

// The Unicode Path record's name, when the record is well formed, its CRC matches `storedName`
// and its text is valid UTF-8 that is not blank.
[[nodiscard]] std::optional<std::string> unicodePathFromExtra(std::string_view extra,
                                                              std::string_view storedName);

// The entry's readable name: the Unicode Path record, else the stored name decoded from CP949
// when it is not valid UTF-8 (and decodes to something not blank), else the stored name.
[[nodiscard]] std::string decodeZipName(std::string_view storedName, std::string_view extra);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool isValidUtf8(std::string_view text);

// `bytes` read as CP949; nothing when iconv refuses them.
[[nodiscard]] std::optional<std::string> decodeCp949(std::string_view bytes);

}  // namespace tarvex::updater
