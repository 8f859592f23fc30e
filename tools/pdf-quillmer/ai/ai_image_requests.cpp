/*
 * Builds the HTTP request for an image service, runs it through `send`, parses the JSON reply and
 * decodes its picture into RGBA pixels. Both request functions run the same steps inside a lambda,
 * so a failure at whatever step leaves through one call that adds the HTTP status and request ID
 * noted in `ReplyMark`. The reply passes through large forms in turn (body, parsed tree, base64
 * text, picture bytes), and the code moves or frees each as soon as the next exists. The mark must
 * be set before the body is judged, and usage is reported before the picture is, so a rejected
 * picture still has its cost counted.
 */
#include "ai/ai_image_requests.hpp"

#include <webp/decode.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/ai_failure.hpp"
#include "ai/ai_usage.hpp"
#include "base/base64_text.hpp"
#include "net/http_client.hpp"
#include "pdf/jpeg_header.hpp"

namespace tarvex::ai {

using documents::ImageFileKind;
using documents::RgbaImage;
using pageops::AIBleedError;

// The header's `extern` declaration gives this constant external linkage; without it a
// namespace-scope `const` would be private to this file. The adjacent literals join without a
// separator, so each piece but the last has to end in a space.
const std::string_view aiBleedPrompt =
    "Create seamless print bleed for this artwork. The transparent space outside the artwork is "
    "the extension you must paint. Study at least the last 20 mm inside each edge to infer the "
    "trajectory, tangent, curvature, thickness and repeat of every line and shape that crosses "
    "it. Continue those features naturally into the transparent border, without reflection, edge "
    "smearing, repetition seams or white hairlines. Rebuild the outer 5 mm inside the artwork's "
    "edge as a continuous transition into the new border. Match the exact colours, gradients and "
    "textures found at the artwork's boundary. The artwork will be laid on top at identical "
    "coordinates, so it must not be scaled, rotated, moved or change its proportions. Keep all "
    "existing text, logos and artwork exactly as they are. Do not add any text, frames, "
    "registration marks or new objects. Keep the protected centre unchanged. Return one opaque "
    "image at exactly the input canvas size, padding included, and never crop or recenter.";

namespace {

// What a request remembers of its reply for the failure reports made after it.
struct ReplyMark {
  // Stays 0, with an empty ID, when the request fails before `send` hands back a reply.
  int status = 0;
  std::string requestID;
};

// An error holding only a text; its second part stays empty here, and the callers pass the result
// to `wrapAIBleedResponseError` together with the reply's status and ID.
AIBleedError plainError(std::string text) {
  return AIBleedError{Error(ErrorKind::failed, std::move(text)), {}};
}

// Needs four readable bytes from `at`; the caller checks the length. The bytes 00 00 04 00 give
// 1024. Going through `unsigned char` matters where `char` is signed: a byte of 0x80 or more would
// otherwise widen to a negative value and set the higher bits.
uint32_t bigEndian32(std::string_view b, size_t at) {
  return (uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
         uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// The exchange, or the report of a failure without a usable answer.
// `buildFailure` names a request that could not be made, `readFailure` a body that is unusable.
AIResult<net::HttpReply> send(const AIImageClient& client, net::HttpRequest request,
                              const aiBleedConfig& config, const char* buildFailure,
                              const char* readFailure) {
  // The client's token, the configured time limit and the size cap are set here for both services,
  // so the request functions fill in only the address, headers and content.
  request.cancel = client.shutdown();
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(config.timeout);
  request.bodyCap = kAIReplyCap;
  // Reported before the exchange because that call blocks until the reply or a failure.
  if (config.onStage) config.onStage("waiting");
  auto reply = net::httpExchange(request);
  if (reply) return std::move(*reply);
  const net::HttpFailure& f = reply.error();
  switch (f.kind) {
    case net::HttpFailureKind::timeout:
      return std::unexpected(makeAIBleedError(config, "timeout", 0, "", "deadline_exceeded", "",
                                              "응답 대기 제한 시간 초과"));
    case net::HttpFailureKind::cancelled:
      return std::unexpected(
          makeAIBleedError(config, "cancelled", 0, "", "cancelled", "", "요청 컨텍스트 취소"));
    case net::HttpFailureKind::refused:
      return std::unexpected(plainError(buildFailure));
    // The status is added here from the failure itself: `send` returns an error in this case, so
    // the caller never fills its `ReplyMark`.
    case net::HttpFailureKind::tooLarge:
      // The cap stopped the read: the answer is unusable, not the network broken.
      return std::unexpected(
          wrapAIBleedResponseError(plainError(std::string(readFailure) + ": " + f.message),
                                   static_cast<int>(f.status), "", config));
    case net::HttpFailureKind::connect:
    case net::HttpFailureKind::read:
    case net::HttpFailureKind::stopped:  // no sink is given: never
      break;
  }
  // The remaining kinds share one network report. The transport's message goes through
  // `sanitizeAIBleedDetail` before it enters the report.
  return std::unexpected(makeAIBleedError(config, "network", 0, "", "connection_failed", "",
                                          sanitizeAIBleedDetail(f.message, config)));
}

// The header check and the decode of a returned picture.
AIResult<RgbaImage> decodePicture(std::string_view bytes, bool pngOnly, uint64_t maxPixels,
                                  const char* headerFailure, const char* decodeFailure) {
  // The header alone decides whether decoding is allowed, so an oversized picture is turned away
  // before memory for its pixels is needed. With a limit of 16,777,216, 4096x4096 passes exactly
  // and 4097x4096 does not. The 64-bit product cannot wrap for PNG, whose sides are 32-bit values.
  const auto header = readPictureHeader(bytes);
  if (!header || (pngOnly && header->kind != ImageFileKind::PNG) || header->width < 1 ||
      header->height < 1 || header->width * header->height > maxPixels) {
    return std::unexpected(plainError(headerFailure));
  }
  auto image = documents::decodeImageBytes(bytes);
  // The decoded size must equal the header's, since the pixel limit was judged on the header's
  // numbers.
  if (!image || image->width != header->width || image->height != header->height) {
    return std::unexpected(plainError(decodeFailure));
  }
  return std::move(*image);
}

// `typeError("steps", "목록")` gives "json: steps 값이 목록이(가) 아닙니다". Both particle forms are written
// because the right one depends on the word before it.
std::string typeError(std::string_view path, std::string_view expected) {
  return fmt::format("json: {} 값이 {}이(가) 아닙니다", path, expected);
}

// A text member: absent or null is "", anything but a text fails the decode.
// The text is moved out of `j`: a picture's base64 is the largest thing a reply holds.
Result<std::string> textMember(nlohmann::json& j, std::string_view key, std::string_view path) {
  // Since the text is moved out, a member can be read only once; a second read of the same key
  // would not find its value again.
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(ErrorKind::damaged, typeError(path, "문자열"));
  return std::move(it->get_ref<std::string&>());
}

// A list member of objects: absent or null is empty.
Result<std::vector<nlohmann::json*>> objectList(nlohmann::json& j, std::string_view key,
                                                std::string_view path) {
  // The pointers lead into `j`, so `j` must outlive the list and its array must not be resized
  // while they are used.
  std::vector<nlohmann::json*> out;
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return out;
  if (!it->is_array()) return fail(ErrorKind::damaged, typeError(path, "목록"));
  for (auto& entry : *it) {
    // Null is accepted for the list as a whole but not for an entry: `[null]` fails, as does
    // `[1]`.
    if (!entry.is_object()) return fail(ErrorKind::damaged, typeError(path, "객체"));
    out.push_back(&entry);
  }
  return out;
}

// A DOM built from SAX events that moves every text out of the parser's buffer instead of
// copying it: a reply's base64 picture is then held once, not twice, while the body is parsed.
class MovingDomBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  // The parser passes its own text buffer by reference and permits moving from it, which is what
  // saves the copy.
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  // Held only until the next value arrives. Nested keys may overwrite it: in `{"a":{"b":1},"c":2}`
  // the slot for "a" is made when its object opens, before "b" replaces the key.
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  // Returning false ends the parse, and `sax_parse` then returns false too. The message is copied
  // because the exception does not outlive the call.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Stores a value in the innermost open container, or as the root when none is open, and returns
  // its address in the tree.
  json* insert(json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // A repeated key finds the existing slot and overwrites it, so the last value wins.
    json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(json&& v) {
    insert(std::move(v));
    return true;
  }
  bool open(json&& v) {
    // The empty container is placed in the tree first and its stored address is pushed, so
    // children are written straight into their final place and `close` only has to drop the
    // pointer.
    open_.push_back(insert(std::move(v)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;  // the containers being filled; a parent never grows meanwhile
  std::string key_;
  std::string error_;
};

// Text left over after the JSON value is a parse error too. A valid document whose top level is
// not an object, such as `[1]`, is refused, so callers can look up members at once.
Result<nlohmann::json> parseObject(std::string_view body) {
  MovingDomBuilder builder;
  if (!nlohmann::json::sax_parse(body, &builder)) {
    return fail(ErrorKind::damaged,
                builder.error().empty() ? "JSON을 읽지 못했습니다" : builder.error());
  }
  if (!builder.root().is_object()) return fail(ErrorKind::damaged, typeError("(최상위)", "객체"));
  return std::move(builder.root());
}

// `usage` is empty when the reply gives none or null. `b64` keeps one entry for each object in
// `data`, with "" for a missing picture, so the caller can check the true count.
struct OpenAIReply {
  std::optional<openAIBleedTokenUsage> usage;
  std::vector<std::string> b64;
};

// The body is let go as soon as it is parsed.
Result<OpenAIReply> readOpenAIReply(std::string&& body) {
  auto j = parseObject(body);
  // Swapping with a temporary releases the buffer, which `clear()` need not do. The tree owns its
  // texts and does not point into the body.
  std::string().swap(body);
  if (!j) return std::unexpected(j.error());
  OpenAIReply out;
  if (const auto u = j->find("usage"); u != j->end() && !u->is_null()) {
    auto usage = readOpenAIBleedTokenUsage(*u);
    if (!usage) return std::unexpected(usage.error());
    out.usage = std::move(*usage);
  }
  auto data = objectList(*j, "data", "data");
  if (!data) return std::unexpected(data.error());
  for (nlohmann::json* entry : *data) {
    auto b64 = textMember(*entry, "b64_json", "data.b64_json");
    if (!b64) return std::unexpected(b64.error());
    out.b64.push_back(std::move(*b64));
  }
  return out;
}

// The base64 text and the type the service declared for it, not yet checked against each other.
struct GeminiPicture {
  std::string data, mimeType;
};

// `heldText` is set by a text item in a model-output step and is passed on to the cost
// calculation.
struct GeminiReply {
  std::string status;
  std::optional<geminiBleedTokenUsage> usage;
  std::vector<GeminiPicture> pictures;  // counted model-output pictures, or the output image
  bool heldText = false;
};

// Any member of the wrong type fails the whole reply, even in a step whose content is not used.
Result<GeminiReply> readGeminiReply(std::string&& body) {
  auto j = parseObject(body);
  std::string().swap(body);
  if (!j) return std::unexpected(j.error());
  GeminiReply out;
  auto status = textMember(*j, "status", "status");
  if (!status) return std::unexpected(status.error());
  out.status = std::move(*status);
  if (const auto u = j->find("usage"); u != j->end() && !u->is_null()) {
    auto usage = readGeminiBleedTokenUsage(*u);
    if (!usage) return std::unexpected(usage.error());
    out.usage = std::move(*usage);
  }
  // Set aside until the steps are read, because it counts only when they hold no picture.
  std::optional<GeminiPicture> outputImage;
  if (const auto o = j->find("output_image"); o != j->end() && !o->is_null()) {
    if (!o->is_object()) return fail(ErrorKind::damaged, typeError("output_image", "객체"));
    auto data = textMember(*o, "data", "output_image.data");
    auto mime = textMember(*o, "mime_type", "output_image.mime_type");
    if (!data) return std::unexpected(data.error());
    if (!mime) return std::unexpected(mime.error());
    outputImage = GeminiPicture{std::move(*data), std::move(*mime)};
  }
  auto steps = objectList(*j, "steps", "steps");
  if (!steps) return std::unexpected(steps.error());
  for (nlohmann::json* step : *steps) {
    auto type = textMember(*step, "type", "steps.type");
    if (!type) return std::unexpected(type.error());
    auto content = objectList(*step, "content", "steps.content");
    if (!content) return std::unexpected(content.error());
    for (nlohmann::json* item : *content) {
      auto itemType = textMember(*item, "type", "steps.content.type");
      // The members are taken and checked before the step type is looked at, so malformed content
      // in other steps is also reported.
      auto data = textMember(*item, "data", "steps.content.data");
      auto mime = textMember(*item, "mime_type", "steps.content.mime_type");
      if (!itemType) return std::unexpected(itemType.error());
      if (!data) return std::unexpected(data.error());
      if (!mime) return std::unexpected(mime.error());
      if (*type != "model_output") continue;
      // An image item without data is not counted, so an empty item beside one real picture does
      // not make the reply look like two.
      if (*itemType == "image" && !data->empty()) {
        out.pictures.push_back({std::move(*data), std::move(*mime)});
      } else if (*itemType == "text") {
        out.heldText = true;
      }
    }
  }
  // A picture given both in a step and as `output_image` counts once. The fallback may hold empty
  // data, which the caller rejects.
  if (out.pictures.empty() && outputImage) out.pictures.push_back(std::move(*outputImage));
  return out;
}

}  // namespace

// A canvas 1536 wide and 1024 high gives "1536x1024".
std::string aiCanvasSizeText(const PixelRect& canvas) {
  return fmt::format("{}x{}", canvas.width(), canvas.height());
}

// `substr` shortens the probe for short input, so an empty or tiny buffer is fine here.
std::optional<PictureHeader> readPictureHeader(std::string_view b) {
  const ImageFileKind kind =
      documents::imageKindOfBytes(b.substr(0, documents::kImageKindProbeBytes));
  if (kind == ImageFileKind::PNG) {
    // A PNG has an 8-byte signature, then a 4-byte chunk length and the name "IHDR" at 12; width
    // and height follow at 16 and 20, so 24 bytes are enough. The length test must come first, as
    // `substr` throws when its start lies past the end.
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    return PictureHeader{kind, bigEndian32(b, 16), bigEndian32(b, 20)};
  }
  if (kind == ImageFileKind::JPEG) {
    auto header = pdf::readJpegHeader(b);
    if (!header) return std::nullopt;
    return PictureHeader{kind, header->width, header->height};
  }
  if (kind == ImageFileKind::WebP) {
    int width = 0, height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &width, &height)) {
      return std::nullopt;
    }
    return PictureHeader{kind, static_cast<uint64_t>(width), static_cast<uint64_t>(height)};
  }
  return std::nullopt;
}

AIResult<RgbaImage> requestAIBleedImage(const AIImageClient& client, std::string_view inputPng,
                                        std::string_view maskPng, const aiBleedConfig& config,
                                        std::string_view sizeText) {
  ReplyMark mark;
  // A lambda, so that each early return still reaches the wrapping below.
  auto run = [&]() -> AIResult<RgbaImage> {
    net::HttpRequest request;
    request.method = "POST";
    request.url = client.endpoints().openAI + "/v1/images/edits";
    request.form = {{"prompt", std::string(aiBleedPrompt), "", ""},
                    {"n", "1", "", ""},
                    {"output_format", "png", "", ""},
                    {"background", "opaque", "", ""},
                    {"model", config.model, "", ""},
                    {"size", std::string(sizeText), "", ""},
                    {"quality", config.quality, "", ""},
                    {"image", std::string(inputPng), "image.png", "image/png"},
                    {"mask", std::string(maskPng), "mask.png", "image/png"}};
    request.headers = {"Authorization: Bearer " + config.key};
    // Stands as the last word on usage if the request fails or its reply cannot be parsed;
    // otherwise the figure from the reply follows it.
    if (config.onUsage) config.onUsage(provisionalAIBleedUsage(config));
    auto reply = send(client, std::move(request), config, "AI 요청을 만들지 못했습니다",
                      "OpenAI 이미지 응답을 읽지 못했습니다");
    if (!reply) return std::unexpected(reply.error());
    // Noted before the status is judged and the body is moved away, so later failures can name the
    // reply they came from.
    mark = {static_cast<int>(reply->status), reply->header("x-request-id")};
    if (reply->status < 200 || reply->status > 299) {
      return std::unexpected(readAIBleedHTTPError(*reply, config));
    }
    // Only a 2xx body is consumed here; an error reply was handed over with its body intact.
    auto decoded = readOpenAIReply(std::move(reply->body));
    if (!decoded) {
      return std::unexpected(
          plainError("OpenAI 이미지 응답을 읽지 못했습니다: " + decoded.error().message));
    }
    if (config.onStage) config.onStage("received");
    if (config.onUsage) config.onUsage(openAIBleedCost(decoded->usage, config));
    // `{"data":[{}]}` yields one empty text and is refused here, as are an empty list and two
    // entries.
    if (decoded->b64.size() != 1 || decoded->b64.front().empty()) {
      return std::unexpected(plainError("OpenAI 이미지 응답을 읽지 못했습니다"));
    }
    auto bytes = decodeBase64(decoded->b64.front());
    // The base64 text is about a third larger than the bytes it encodes, so it is freed before the
    // pixels are decoded.
    std::string().swap(decoded->b64.front());
    if (!bytes) return std::unexpected(plainError("OpenAI 이미지 데이터를 읽지 못했습니다"));
    return decodePicture(*bytes, true, kOpenAIMaxPixels, "AI 결과가 올바른 PNG 이미지가 아닙니다",
                         "AI 결과 이미지를 읽지 못했습니다");
  };
  auto result = run();
  if (!result) {
    return std::unexpected(
        wrapAIBleedResponseError(std::move(result.error()), mark.status, mark.requestID, config));
  }
  return result;
}

std::string geminiBleedRequestBody(std::string_view inputPng, std::string_view prompt,
                                   const aiBleedConfig& config, const PixelRect& canvas) {
  const int w = canvas.width(), h = canvas.height();
  // Only the orientation is kept, not the true proportion: 300x200 and 1000x999 both give "3:2",
  // and 200x300 gives "2:3".
  const char* aspect = w > h ? "3:2" : w == h ? "1:1" : "2:3";
  // The ordered type writes members in the order listed here, where plain `nlohmann::json` would
  // sort them by name.
  nlohmann::ordered_json body = {
      {"model", config.model},
      {"store", false},
      {"input",
       nlohmann::ordered_json::array(
           {nlohmann::ordered_json{{"type", "text"}, {"text", prompt}},
            nlohmann::ordered_json{
                {"type", "image"}, {"mime_type", "image/png"}, {"data", encodeBase64(inputPng)}}})},
      {"response_format",
       {{"type", "image"},
        {"mime_type", "image/png"},
        {"aspect_ratio", aspect},
        {"image_size", config.imageSize}}}};
  // Sent for these two model names only; for others the member is left out altogether.
  if (config.model == "gemini-nano-banana-2.1" || config.model == "gemini-3.1-flash-image") {
    body["generation_config"] = {{"thinking_level", "high"}};
  }
  // Compact output with non-ASCII text left as it is. With `replace`, invalid UTF-8 in a text
  // becomes U+FFFD instead of making `dump` throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Follows the steps of `requestAIBleedImage`, but sends the prompt its caller passes, takes the
// canvas for the aspect ratio and accepts PNG, JPEG or WebP.
AIResult<RgbaImage> requestGeminiBleedImage(const AIImageClient& client, std::string_view inputPng,
                                            std::string_view prompt, const aiBleedConfig& config,
                                            const PixelRect& canvas) {
  ReplyMark mark;
  auto run = [&]() -> AIResult<RgbaImage> {
    net::HttpRequest request;
    request.method = "POST";
    request.url = client.endpoints().gemini + "/v1beta/interactions";
    request.body = geminiBleedRequestBody(inputPng, prompt, config, canvas);
    request.headers = {"Content-Type: application/json", "x-goog-api-key: " + config.key};
    if (config.onUsage) config.onUsage(provisionalAIBleedUsage(config));
    auto reply = send(client, std::move(request), config, "Gemini 요청을 만들지 못했습니다",
                      "Gemini 응답을 읽지 못했습니다");
    if (!reply) return std::unexpected(reply.error());
    mark = {static_cast<int>(reply->status), reply->header("x-goog-request-id")};
    if (reply->status < 200 || reply->status > 299) {
      return std::unexpected(readAIBleedHTTPError(*reply, config));
    }
    auto decoded = readGeminiReply(std::move(reply->body));
    if (!decoded) {
      return std::unexpected(
          plainError("Gemini 응답을 읽지 못했습니다: " + decoded.error().message));
    }
    if (config.onStage) config.onStage("received");
    if (config.onUsage) config.onUsage(geminiBleedCost(decoded->usage, !decoded->heldText, config));
    // The status must be exactly "completed"; a missing one reads as "" and is refused even when a
    // picture came with it.
    if (decoded->status != "completed" || decoded->pictures.size() != 1 ||
        decoded->pictures.front().data.empty()) {
      return std::unexpected(plainError("Gemini가 완성된 이미지1장을 반환하지 않았습니다"));
    }
    const GeminiPicture& picture = decoded->pictures.front();
    // Tests only the declared type; `decodePicture` goes by the bytes themselves.
    if (picture.mimeType != "image/png" && picture.mimeType != "image/jpeg" &&
        picture.mimeType != "image/webp") {
      return std::unexpected(plainError("Gemini 이미지 형식을 확인하지 못했습니다"));
    }
    auto bytes = decodeBase64(picture.data);
    // `picture` refers to this same entry, so its data is empty from here on.
    std::string().swap(decoded->pictures.front().data);
    if (!bytes) return std::unexpected(plainError("Gemini 이미지 데이터를 읽지 못했습니다"));
    return decodePicture(*bytes, false, kGeminiMaxPixels,
                         "Gemini 결과 이미지 크기나 형식을 확인하지 못했습니다",
                         "Gemini 결과 이미지를 읽지 못했습니다");
  };
  auto result = run();
  if (!result) {
    return std::unexpected(
        wrapAIBleedResponseError(std::move(result.error()), mark.status, mark.requestID, config));
  }
  return result;
}

}  // namespace tarvex::ai
