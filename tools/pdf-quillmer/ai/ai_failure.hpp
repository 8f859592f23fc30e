// The AI failure report: every failed AI request reaches the user as one classified record (a
// category of seventeen, its Korean texts, the HTTP status when there was one, and detail lines
// the user can copy), never as a bare error text.
//
// Details are cleaned before they leave the back end: the configured key, anything shaped like
// a credential, long data runs and control characters are taken out, and the text is cut at
// 2,400 code points. The scanners are written by hand rather than with std::regex, whose
// recursive matcher overflows the stack on long runs (a base64 image in a reply). Nothing here
// retries; every detail block says so in its last line.
// Thread rules: pure functions; any task.
#pragma once

#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "pageops/page_bleed_ai.hpp"

namespace tarvex::ai {

using pageops::aiBleedConfig;
using pageops::AIBleedError;
using pageops::AIBleedFailure;

// The standard English reason phrase of an HTTP status; "" for one without.
std::string_view httpReasonPhrase(int status);

// The cleaning of one detail value.
std::string sanitizeAIBleedDetail(std::string_view text, const aiBleedConfig& config);

// Always a classified error; an unknown category reads as "response".
AIBleedError makeAIBleedError(const aiBleedConfig& config, std::string_view category,
                              int httpStatus, std::string_view requestID,
                              std::string_view errorCode, std::string_view errorType,
                              std::string_view detail);

// The report of a reply whose status lies outside 200..299.
AIBleedError readAIBleedHTTPError(const net::HttpReply& reply, const aiBleedConfig& config);

// A classified error passes unchanged; any other becomes one of `category` with its text as
// the detail.
AIBleedError wrapAIBleedError(AIBleedError error, std::string_view category,
                              const aiBleedConfig& config);
// The same, but a new report is a "response" failure with the reply's status and request id
// and the code "invalid_response".
AIBleedError wrapAIBleedResponseError(AIBleedError error, int httpStatus,
                                      std::string_view requestID, const aiBleedConfig& config);

}  // namespace tarvex::ai
