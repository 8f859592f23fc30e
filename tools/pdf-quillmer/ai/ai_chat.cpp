/*
 * Runs one turn of a text conversation with OpenAI or Gemini. `sendAIChat` checks the messages,
 * loads key and model, and lets `requestAIChat` build the body, post it and pick the answer out of
 * the reply, which a streaming JSON reader reduces to the few members needed. Errors start as
 * plain texts and get a category, status and request id on the way out. Since those reports are
 * shared with the image bleed, their wording is adapted to a conversation as the last step.
 */
#include "ai/ai_chat.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include "ai/ai_failure.hpp"
#include "core/json_fields.hpp"
#include "net/http_client.hpp"

namespace tarvex::ai {

// Sent with every request, as `system_instruction` or `instructions` depending on the provider.
// What it says about seeing only typed text matches the request body, which carries nothing but
// the messages; keep the two in step.
const std::string_view aiChatSystemInstruction =
    "당신은 Tarvex PDF의 친절한 AI 도우미입니다. 기본으로 한국어로 짧고 쉽게 답하세요. PDF "
    "편집과 인쇄 및 판걸이 용어, 도련과 스캔 보정에 관해 설명할 수 있습니다. 이 프로그램에는 "
    "페이지 오려내기, 내용 이동, 회전, 크기 변경, 사본 추가, 동일면 반복 배치, 테두리 지우기 "
    "기능이 있고 N-up, 사용자 지정 판걸이, 중철 제본, 표지, 도련 확장 플러그인도 있습니다. 이 "
    "대화에서는 사용자가 입력한 글만 전달되므로 PDF나 화면을 볼 수 없고 파일이나 프로그램을 "
    "조작할 수도 없습니다. 하지 않은 작업을 마쳤다고 말하지 마세요. 정보가 부족하면 사용자에게 "
    "설명을 요청하세요.";

namespace {

// Both paths are appended directly to an endpoint address, so they need their leading slash.
constexpr const char* kOpenAIChatPath = "/v1/responses";
constexpr const char* kGeminiChatPath = "/v1beta/interactions";
constexpr const char* kDefaultOpenAIChatModel = "gpt-5.4-mini";
constexpr const char* kDefaultGeminiChatModel = "gemini-3.8-flash";
constexpr const char* kBuildFailed = "AI 대화 요청을 만들지 못했습니다";
// The %s marks a printf-style text: this one and the next go through `fmt::sprintf`, while other
// messages here use `fmt::format` with braces.
constexpr const char* kReadFailed = "대화 응답을 읽지 못했습니다: %s";
constexpr const char* kNoAnswer = "완성된 대화 답변을 받지 못했습니다 (응답 상태: %s)";

// Leaves the failure info empty; the wrapping functions add the category, status and request id
// later.
AIBleedError plainError(std::string text) {
  return AIBleedError{Error(ErrorKind::failed, std::move(text)), {}};
}

// The next code point of UTF-8 `text` at `at` (advanced past it); U+FFFD for a broken byte.
char32_t nextCodePoint(std::string_view text, size_t& at) {
  // `at` must be less than the text's size. The lead byte gives the length and the mask keeps its
  // payload bits: for E3 80 80 the length is 3, the mask 0x0F, and the result U+3000.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text shrinks to one byte. That prevents reading past the
  // end, and since `at` still advances by at least one, the callers' loops finish.
  if (at + length > text.size()) length = 1;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  at += length;
  // A byte that starts no complete sequence becomes U+FFFD, which is not white space, so a message
  // of broken bytes does not count as blank.
  return length == 1 && lead >= 0x80 ? U'\uFFFD' : cp;
}

// Unicode's white space, as a blank message is judged.
bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      // The range U+2000 to U+200A holds the typographic spaces. U+200B, the zero-width space,
      // lies just beyond it and counts as text.
      return c >= U'\u2000' && c <= U'\u200A';
  }
}

// Stops at the first character that is not a space; an empty text is blank. The loop has no step
// of its own because decoding moves `at`.
bool isBlank(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (!isUnicodeSpace(nextCodePoint(text, at))) return false;
  }
  return true;
}

// `text` without Unicode white space at either end.
std::string_view trimUnicodeSpace(std::string_view text) {
  // The result is a view into `text` and is valid only as long as the text it came from.
  size_t first = 0;
  while (first < text.size()) {
    // Decoding works on a copy of the position, so `first` is not moved past a character that has
    // to stay.
    size_t next = first;
    if (!isUnicodeSpace(nextCodePoint(text, next))) break;
    first = next;
  }
  size_t last = text.size();
  // Bounded by `first`: a text of nothing but spaces has first == last already, skips this loop
  // and gives an empty view.
  while (last > first) {
    // Step back to the start of the last code point.
    size_t start = last - 1;
    while (start > first && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // UTF-8 cannot be decoded backwards, so the character is read forwards from its found start. A
    // trailing U+3000 is passed as three bytes in one step.
    size_t probe = start;
    if (!isUnicodeSpace(nextCodePoint(text, probe))) break;
    last = start;
  }
  return text.substr(first, last - first);
}

// One answer part as a reply lists it.
struct ReplyPart {
  // `refusal` is filled only for OpenAI, since the reader skips that member in a Gemini reply.
  std::string type, text, refusal;
};
struct ReplyItem {
  std::string type;
  std::vector<ReplyPart> content;
};
struct ChatReply {
  // Stays empty when the reply has no status or a null one, and an answer is then not accepted.
  std::string status;
  std::vector<ReplyItem> items;  // OpenAI's `output`, Gemini's `steps`
};

// Reads a reply's JSON into only what the chat uses, as a typed decode would: the members it
// knows must have their kinds (a numeric `text` fails), null reads as empty, every other member
// is skipped without being kept. Nothing of the reply is held twice: a text is moved out of the
// parser, and skipped members are never built.
class ChatReplyReader {
 public:
  using json = nlohmann::json;

  // The list's name and the refusal member are the only differences between the two providers that
  // the reader knows.
  explicit ChatReplyReader(std::string_view listKey, bool partsHaveRefusal)
      : listKey_(listKey), partsHaveRefusal_(partsHaveRefusal) {}

  // The parser calls these functions in document order. Returning false stops it, and `error_`
  // then holds the reason.
  bool null() { return scalar(Kind::null, nullptr); }
  bool boolean(bool) { return scalar(Kind::other, nullptr); }
  bool number_integer(json::number_integer_t) { return scalar(Kind::number, nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(Kind::number, nullptr); }
  bool number_float(json::number_float_t, const json::string_t&) {
    return scalar(Kind::number, nullptr);
  }
  bool string(json::string_t& value) { return scalar(Kind::text, &value); }
  bool binary(json::binary_t&) { return scalar(Kind::other, nullptr); }
  bool start_object(std::size_t) { return open(Kind::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::list); }
  bool end_array() { return close(); }
  // The key stays set until the next one arrives. A closed container leaves an old name behind,
  // but in an object a new key comes before each value, and in lists the key is not consulted.
  bool key(json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  // A message that is already there is kept, so the first reason is the one reported.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  ChatReply& reply() { return reply_; }
  const std::string& error() const { return error_; }

 private:
  // The JSON kinds as the error messages tell them apart; booleans and binary values share
  // `other`.
  enum class Kind { null, text, number, object, list, other };
  // Where the parser is: each open container the reader looks into, or one it skips.
  enum class Frame { root, items, item, content, part, skip };
  // What the value under the current key is for.
  enum class Slot { none, status, items, itemType, content, partType, partText, partRefusal };

  static std::string_view kindName(Kind kind) {
    switch (kind) {
      case Kind::null:
        return "null";
      case Kind::text:
        return "문자열";
      case Kind::number:
        return "숫자";
      case Kind::object:
        return "객체";
      case Kind::list:
        return "목록";
      case Kind::other:
        break;
    }
    return "true/false";
  }

  // Returns false so that a caller can record the error and stop the parser in one statement.
  bool typeError(std::string_view path, std::string_view expected, Kind got) {
    error_ = fmt::format("json: {} 값이 {}이(가) 아닙니다 (받은 형식: {})", path, expected,
                         kindName(got));
    return false;
  }

  // The slot the value under `key_` fills, in the open container `frame`.
  Slot slotOf(Frame frame) const {
    // Only objects have named members, so the two list frames and `skip` fall to the default. A
    // refusal in a Gemini reply gets no slot and is skipped like any unknown member.
    switch (frame) {
      case Frame::root:
        if (key_ == "status") return Slot::status;
        if (key_ == listKey_) return Slot::items;
        return Slot::none;
      case Frame::item:
        if (key_ == "type") return Slot::itemType;
        if (key_ == "content") return Slot::content;
        return Slot::none;
      case Frame::part:
        if (key_ == "type") return Slot::partType;
        if (key_ == "text") return Slot::partText;
        if (key_ == "refusal" && partsHaveRefusal_) return Slot::partRefusal;
        return Slot::none;
      default:
        return Slot::none;
    }
  }

  std::string itemPath() const { return listKey_; }

  bool scalar(Kind kind, json::string_t* text) {
    // A document that is just null passes as an empty reply and fails later for having no answer;
    // any other bare value is an error.
    if (frames_.empty()) {
      if (kind == Kind::null) return true;
      return typeError("(최상위)", "객체", kind);
    }
    const Frame frame = frames_.back();
    if (frame == Frame::skip) return true;
    if (frame == Frame::items || frame == Frame::content) {
      // A null entry reads as an empty one.
      if (kind == Kind::null) return true;
      return typeError(frame == Frame::items ? itemPath() : itemPath() + ".content", "객체", kind);
    }
    const Slot slot = slotOf(frame);
    // This comes before the type checks on purpose: unknown members may have any kind, and a known
    // member that is null keeps its empty value.
    if (slot == Slot::none || kind == Kind::null) return true;
    if (slot == Slot::items) return typeError(itemPath(), "목록", kind);
    if (slot == Slot::content) return typeError(itemPath() + ".content", "목록", kind);
    // The back() calls below are valid because `open` appends the item or part before its members
    // are read.
    std::string* target = nullptr;
    std::string path;
    switch (slot) {
      case Slot::status:
        target = &reply_.status;
        path = "status";
        break;
      case Slot::itemType:
        target = &reply_.items.back().type;
        path = itemPath() + ".type";
        break;
      case Slot::partType:
        target = &reply_.items.back().content.back().type;
        path = itemPath() + ".content.type";
        break;
      case Slot::partText:
        target = &reply_.items.back().content.back().text;
        path = itemPath() + ".content.text";
        break;
      case Slot::partRefusal:
        target = &reply_.items.back().content.back().refusal;
        path = itemPath() + ".content.refusal";
        break;
      default:
        return true;
    }
    // `text` is a null pointer for any kind but a string, so the kind must be checked before the
    // move that follows.
    if (kind != Kind::text) return typeError(path, "문자열", kind);
    *target = std::move(*text);
    return true;
  }

  bool open(Kind kind) {
    if (frames_.empty()) {
      if (kind != Kind::object) return typeError("(최상위)", "객체", kind);
      frames_.push_back(Frame::root);
      return true;
    }
    const Frame frame = frames_.back();
    // Each container nested in a skipped one gets its own frame, so that `close` can pop one per
    // end. For {"usage": {"a": [1]}} two skip frames are pushed and two popped, and the reader is
    // back at the root.
    if (frame == Frame::skip) {
      frames_.push_back(Frame::skip);
      return true;
    }
    if (frame == Frame::items || frame == Frame::content) {
      if (kind != Kind::object) {
        return typeError(frame == Frame::items ? itemPath() : itemPath() + ".content", "객체",
                         kind);
      }
      // The entry is appended when its object opens, so a closing brace has nothing to store and
      // an empty object still counts as an entry.
      if (frame == Frame::items) {
        reply_.items.emplace_back();
        frames_.push_back(Frame::item);
      } else {
        reply_.items.back().content.emplace_back();
        frames_.push_back(Frame::part);
      }
      return true;
    }
    // From here the open container is an object and the key decides: lists are entered only under
    // their own names, and an object or list where a string belongs is an error.
    const Slot slot = slotOf(frame);
    switch (slot) {
      case Slot::none:
        frames_.push_back(Frame::skip);
        return true;
      case Slot::items:
        if (kind != Kind::list) return typeError(itemPath(), "목록", kind);
        frames_.push_back(Frame::items);
        return true;
      case Slot::content:
        if (kind != Kind::list) return typeError(itemPath() + ".content", "목록", kind);
        frames_.push_back(Frame::content);
        return true;
      case Slot::status:
        return typeError("status", "문자열", kind);
      case Slot::itemType:
        return typeError(itemPath() + ".type", "문자열", kind);
      case Slot::partType:
        return typeError(itemPath() + ".content.type", "문자열", kind);
      case Slot::partText:
        return typeError(itemPath() + ".content.text", "문자열", kind);
      case Slot::partRefusal:
        return typeError(itemPath() + ".content.refusal", "문자열", kind);
    }
    return true;
  }

  bool close() {
    // Matches `open`, which pushes exactly one frame each time it returns true.
    frames_.pop_back();
    return true;
  }

  std::string listKey_;
  bool partsHaveRefusal_;
  // The path of open containers, innermost last; empty before the document starts and after it
  // ends.
  std::vector<Frame> frames_;
  std::string key_;
  std::string error_;
  ChatReply reply_;
};

// A wrong kind and broken JSON both end here as `damaged`. The general text is used only when the
// reader has recorded no reason.
Result<ChatReply> readChatReply(std::string_view body, bool gemini) {
  ChatReplyReader reader(gemini ? "steps" : "output", !gemini);
  if (!nlohmann::json::sax_parse(body, &reader)) {
    return fail(ErrorKind::damaged,
                reader.error().empty() ? "JSON을 읽지 못했습니다" : reader.error());
  }
  return std::move(reader.reply());
}

// What a request remembers of its reply for the failure reports made after it.
struct ReplyMark {
  // Zero means that no HTTP reply arrived.
  int status = 0;
  std::string requestID;
};

// Sets cancellation, time limit and size cap itself, overwriting what the request carried. A reply
// with an error status still counts as a success here; the caller has to check the status.
AIResult<net::HttpReply> exchange(const AIImageClient& client, net::HttpRequest request,
                                  const aiBleedConfig& config) {
  request.cancel = client.shutdown();
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(config.timeout);
  request.bodyCap = kAIChatReplyCap;
  auto reply = net::httpExchange(request);
  if (reply) return std::move(*reply);
  const net::HttpFailure& f = reply.error();
  const int status = static_cast<int>(f.status);
  // A timeout, a cancellation and a failed connection each get their own category with status 0.
  // The other failures leave as plain texts or with the status that had arrived.
  switch (f.kind) {
    case net::HttpFailureKind::timeout:
      return std::unexpected(
          makeAIBleedError(config, "timeout", 0, "", "deadline_exceeded", "", f.message));
    case net::HttpFailureKind::cancelled:
      return std::unexpected(
          makeAIBleedError(config, "cancelled", 0, "", "cancelled", "", f.message));
    case net::HttpFailureKind::refused:
      return std::unexpected(plainError(kBuildFailed));
    case net::HttpFailureKind::tooLarge:
    case net::HttpFailureKind::read:
    case net::HttpFailureKind::stopped:  // no sink is given: never
      // The status arrived and the body did not: the answer is unusable, the network was up.
      return std::unexpected(wrapAIBleedResponseError(
          plainError(fmt::sprintf(kReadFailed, f.message)), status, "", config));
    case net::HttpFailureKind::connect:
      break;
  }
  return std::unexpected(
      makeAIBleedError(config, "network", 0, "", "connection_failed", "", f.message));
}

}  // namespace

void from_json(const nlohmann::json& j, AIChatMessage& m) {
  FieldReader f(j, "AIChatMessage");
  f.read("role", m.role);
  f.read("content", m.content);
}

void from_json(const nlohmann::json& j, AIChatRequest& r) {
  FieldReader f(j, "AIChatRequest");
  f.read("provider", r.provider);
  // Missing or null `messages` leaves the list as it was; the validation later refuses an empty
  // one.
  if (const auto it = j.find("messages"); it != j.end() && !it->is_null()) {
    // Called ahead of the reserve and the conversion, so the entry limit is applied before memory
    // is spent on the messages.
    checkEntries(*it, "messages", kMaxAIChatMessagesDecoded);
    if (!it->is_array()) {
      throw std::invalid_argument(fmt::format(
          "messages 값의 형식이 올바르지 않습니다 (필요: 목록, 받은 형식: {})", it->type_name()));
    }
    r.messages.clear();
    r.messages.reserve(it->size());
    for (const auto& entry : *it) r.messages.push_back(entry.get<AIChatMessage>());
  }
}

void to_json(nlohmann::json& j, const AIChatResult& r) {
  j = nlohmann::json{{"text", r.text}, {"model", r.model}, {"incomplete", r.incomplete}};
  // Present only after a failure, so a reader of the JSON can test for the member itself.
  if (r.aiError) j["aiError"] = *r.aiError;
}

size_t countCodePoints(std::string_view text) {
  size_t n = 0;
  // Counts the bytes that are not of the form 10xxxxxx, one per character: "가a" has four bytes and
  // counts as 2.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Length is measured in code points, not bytes, so Korean text gets the same allowance as Latin.
// The checks run before settings are read or anything is sent, and the first failure decides the
// message.
Status validateAIChatMessages(const std::vector<AIChatMessage>& messages) {
  if (messages.empty() || messages.size() > kMaxAIChatMessages) {
    return fail(ErrorKind::invalidArgument, "대화 내용은1~64개 메시지로 보내세요");
  }
  size_t total = 0;
  for (const AIChatMessage& m : messages) {
    if (m.role != "user" && m.role != "assistant") {
      return fail(ErrorKind::invalidArgument, "대화 역할이 올바르지 않습니다");
    }
    const size_t chars = countCodePoints(m.content);
    if (isBlank(m.content) || chars > kMaxAIChatMessageChars) {
      return fail(ErrorKind::invalidArgument, "메시지는 비어 있지 않은16000자 이하로 입력하세요");
    }
    total += chars;
  }
  // The total has its own limit, as many messages may each be acceptable and still be too much
  // together.
  if (total > kMaxAIChatTotalChars) {
    return fail(ErrorKind::invalidArgument, "대화가 너무 깁니다. 새 대화에서 이어서 질문하세요");
  }
  // back() is valid because an empty list was refused at the top. The last turn must be the
  // user's, otherwise there is nothing to answer.
  if (messages.back().role != "user") {
    return fail(ErrorKind::invalidArgument, "보낼 사용자 메시지를 입력하세요");
  }
  return ok();
}

Status loadAIChatConfigFrom(const AISettingsPlaces& places, std::string_view provider,
                            std::map<std::string, std::string> stored, aiBleedConfig& config) {
  // The config is reset before `provider` is read, so that view must not point into `config`. The
  // name is stored before the first check that can fail, and failure reports can therefore show
  // it.
  config = aiBleedConfig{};
  config.provider = std::string(provider);
  auto lookup = aiConfigLookup(places, std::move(stored));
  if (!lookup) return std::unexpected(lookup.error());
  if (provider == "openai") {
    config.key = (*lookup)("OPENAI_API_KEY", "");
    // The second argument is used when no value is configured: a built-in model here, an empty
    // text for the key.
    config.model = (*lookup)("OPENAI_CHAT_MODEL", kDefaultOpenAIChatModel);
  } else if (provider == "gemini") {
    config.key = (*lookup)("GEMINI_API_KEY", "");
    config.model = (*lookup)("GEMINI_CHAT_MODEL", kDefaultGeminiChatModel);
  } else {
    return fail(ErrorKind::invalidArgument, "AI 제공사를 선택하세요");
  }
  // Key and model are both checked before the config is used, since the key goes into a request
  // header and the model into the body.
  if (!validAIChatKey(config.key)) {
    return fail(ErrorKind::invalidArgument, "AI API 설정에 선택한 제공사의 키를 등록하세요");
  }
  if (!validAIChatModel(provider, config.model)) {
    return fail(ErrorKind::invalidArgument, "AI API 설정의 대화 모델을 확인하세요");
  }
  config.timeout = kAIChatTimeout;
  return ok();
}

// The ordered JSON type writes members in the order they are set here. The providers differ in the
// names around the messages and in how a turn is wrapped, but both receive the whole conversation.
Result<std::string> aiChatRequestBody(const std::vector<AIChatMessage>& messages,
                                      const aiBleedConfig& config) {
  using ordered = nlohmann::ordered_json;
  ordered body;
  body["model"] = config.model;
  // Asks the provider not to keep the response, which is why earlier turns have to be sent again
  // with each request.
  body["store"] = false;
  ordered input = ordered::array();
  if (config.provider == "gemini") {
    body["system_instruction"] = aiChatSystemInstruction;
    for (const AIChatMessage& m : messages) {
      // Gemini names the kind of step, not the speaker: an assistant's turn becomes
      // `model_output`, any other `user_input`, each with a list holding one text part.
      input.push_back(
          {{"type", m.role == "assistant" ? "model_output" : "user_input"},
           {"content", ordered::array({ordered{{"type", "text"}, {"text", m.content}}})}});
    }
    body["input"] = std::move(input);
    body["generation_config"] = {{"max_output_tokens", kAIChatMaxOutputTokens}};
    body["response_format"] = {{"type", "text"}};
  } else {
    body["instructions"] = aiChatSystemInstruction;
    for (const AIChatMessage& m : messages) {
      // OpenAI takes the role names as they are; the validation has limited them to "user" and
      // "assistant".
      input.push_back({{"role", m.role}, {"content", m.content}});
    }
    body["input"] = std::move(input);
    body["max_output_tokens"] = kAIChatMaxOutputTokens;
  }
  try {
    return body.dump();
  } catch (const nlohmann::json::exception&) {
    return fail(ErrorKind::invalidArgument, kBuildFailed);  // text that is not UTF-8
  }
}

AIResult<AIChatAnswer> requestAIChat(const AIImageClient& client,
                                     const std::vector<AIChatMessage>& messages,
                                     const aiBleedConfig& config) {
  const bool gemini = config.provider == "gemini";
  // Lives outside the lambda so that the wrapping at the end can still see the status and request
  // id after a failure inside.
  ReplyMark mark;
  // The steps run in a lambda so that each early return leaves through the one place below that
  // completes the error.
  auto run = [&]() -> AIResult<AIChatAnswer> {
    auto body = aiChatRequestBody(messages, config);
    if (!body) return std::unexpected(plainError(kBuildFailed));
    net::HttpRequest request;
    request.method = "POST";
    request.url = gemini ? client.endpoints().gemini + kGeminiChatPath
                         : client.endpoints().openAI + kOpenAIChatPath;
    request.body = std::move(*body);
    request.headers = {
        "Content-Type: application/json",
        gemini ? "x-goog-api-key: " + config.key : "Authorization: Bearer " + config.key};
    auto reply = exchange(client, std::move(request), config);
    if (!reply) return std::unexpected(reply.error());
    std::string requestID = reply->header("x-request-id");
    // The second header is consulted only when the first is missing or empty.
    if (requestID.empty()) requestID = reply->header("x-goog-request-id");
    // Recorded before the status is checked, so later failures, including an unreadable body, can
    // name the request.
    mark = {static_cast<int>(reply->status), std::move(requestID)};
    if (reply->status < 200 || reply->status > 299) {
      return std::unexpected(readAIBleedHTTPError(*reply, config));
    }
    auto decoded = readChatReply(reply->body, gemini);
    // The decoded reply holds its own strings, so the body can go. The swap releases its memory,
    // which clear() need not do.
    std::string().swap(reply->body);
    if (!decoded)
      return std::unexpected(plainError(fmt::sprintf(kReadFailed, decoded.error().message)));
    std::string joined;
    for (ReplyItem& item : decoded->items) {
      // A reply may list entries of other types between the messages; these are passed over
      // without being an error.
      if (item.type != (gemini ? "model_output" : "message")) continue;
      for (ReplyPart& part : item.content) {
        if (!gemini && part.type == "refusal") {
          // A refusal ends the turn whatever text came before it: a half answer that the
          // provider then withdrew is no answer.
          return std::unexpected(makeAIBleedError(config, "safety", mark.status, mark.requestID,
                                                  "refusal", "", part.refusal));
        }
        if (part.type != (gemini ? "text" : "output_text")) continue;
        // The line break goes between parts, never before the first text: "a" and "b" give "a\nb".
        if (!joined.empty()) joined += '\n';
        joined += part.text;
        std::string().swap(part.text);
      }
    }
    // A view into `joined`, copied into the answer before that string goes away.
    const std::string_view text = trimUnicodeSpace(joined);
    const std::string& status = decoded->status;
    // An answer cut short is still returned and marked as incomplete. Blank text, or any other
    // status, counts as no answer, and the message shows the status received.
    if (!text.empty() && (status == "completed" || status == "incomplete")) {
      return AIChatAnswer{std::string(text), config.model, status == "incomplete"};
    }
    return std::unexpected(plainError(fmt::sprintf(kNoAnswer, status)));
  };
  auto result = run();
  if (!result) {
    return std::unexpected(
        wrapAIBleedResponseError(std::move(result.error()), mark.status, mark.requestID, config));
  }
  return result;
}

// Changes only wording; the category stays, so callers can still decide by it. The two general
// replacements come first, and a category handled below then overwrites whole texts.
AIBleedFailure adaptAIChatFailure(AIBleedFailure f) {
  const auto replaceAll = [](std::string& text, std::string_view what, std::string_view with) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // words is not replaced again. `what` must not be empty.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
      text.replace(at, what.size(), with);
    }
  };
  replaceAll(f.message, "이미지 모델", "대화 모델");
  replaceAll(f.action, "모델·품질·이미지 크기", "대화 모델");
  // Categories not named in this chain, such as a timeout or a network failure, keep their texts
  // apart from the replacements above.
  if (f.category == "size") {
    f.title = "AI에 보낼 대화가 너무 깁니다";
    f.message = "제공사가 허용하는 대화 요청 크기를 초과했습니다.";
    f.action = "질문을 짧게 줄이거나 새 대화를 시작하세요.";
  } else if (f.category == "safety") {
    f.message = "제공사의 콘텐츠 처리 정책에 따라 답변을 받지 못했습니다.";
    f.action = "질문 내용을 확인하세요. 같은 요청을 반복해도 해결되지 않을 수 있습니다.";
  } else if (f.category == "response") {
    f.title = "AI 답변을 표시할 수 없습니다";
    f.message = "AI가 완성된 텍스트 답변을 보내지 않았거나 응답이 중단됐습니다.";
  } else if (f.category == "configuration") {
    f.message = "AI 키 또는 대화 모델 설정을 확인하지 못했습니다.";
    f.action = "설정 → AI API 설정에서 키와 대화 모델을 확인하세요.";
  }
  return f;
}

// Has no error return: a failure is reported inside the result, where text and model then stay
// empty.
AIChatResult sendAIChat(const AISettingsPlaces& places, const AIImageClient& client,
                        const AIChatRequest& request) {
  aiBleedConfig config;
  // Set before the first check, because a refused message is reported from this config before the
  // settings have been loaded.
  config.provider = request.provider;
  auto turn = [&]() -> AIResult<AIChatAnswer> {
    // Failures before the request share the category "configuration", including messages that the
    // validation refuses.
    const auto configurationFailure = [&config](const Error& error) {
      return std::unexpected(
          ai::wrapAIBleedError(AIBleedError{error, {}}, "configuration", config));
    };
    // The messages are checked first, so a bad request does not touch the settings file.
    if (auto checked = validateAIChatMessages(request.messages); !checked) {
      return configurationFailure(checked.error());
    }
    if (places.programDir.empty()) {
      return configurationFailure(Error(ErrorKind::fileSystem, "설정 경로를 확인하지 못했습니다"));
    }
    if (places.settingsFile.empty()) {
      return configurationFailure(
          Error(ErrorKind::fileSystem, "AI 설정 폴더를 확인하지 못했습니다"));
    }
    auto secrets = readAIConnectionSecrets(places.settingsFile);
    if (!secrets) return configurationFailure(secrets.error());
    // Fills `config` even when it fails, so the failure built in the next line can name the
    // provider and whatever was loaded by then.
    auto loaded = loadAIChatConfigFrom(places, request.provider, aiStoredValues(*secrets), config);
    if (!loaded) return configurationFailure(loaded.error());
    return requestAIChat(client, request.messages, config);
  };
  auto answer = turn();
  AIChatResult result;
  if (answer) {
    result.text = std::move(answer->text);
    result.model = std::move(answer->model);
    result.incomplete = answer->incomplete;
  } else {
    AIBleedError error = ai::wrapAIBleedError(std::move(answer.error()), "configuration", config);
    if (error.info) result.aiError = adaptAIChatFailure(std::move(*error.info));
  }
  std::fill(config.key.begin(), config.key.end(), '\0');
  return result;
}

}  // namespace tarvex::ai
