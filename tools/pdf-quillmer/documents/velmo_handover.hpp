// The hand-over of a saved PDF to PDF Velmo, the sibling program, through the service it runs on
// this machine: one POST {"filePath", "groupSize"} to 127.0.0.1:42871/apply.
//
// Any 2xx answer means done and its body is not read. Another status carries the error text in
// its body, of which at most 4096 bytes are read (a peer sending more is cut off there), cut
// back to a whole UTF-8 character and trimmed. No answer at all (nothing listening, refused,
// the time limit before an answer) means PDF Velmo is not running. The port and the time limit
// are parameters so that tests can talk to a fake service. Thread rules: blocks the calling
// task up to the time limit; nothing is shared between calls.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::documents {

struct VelmoEndpoint {
  int port = 42871;
  std::chrono::milliseconds timeout{315'000};
};

[[nodiscard]] Status applySavedPDFToVelmo(std::string_view path, int groupSize,
                                          const VelmoEndpoint& endpoint = {});

}  // namespace tarvex::documents
