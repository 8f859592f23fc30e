/*
 * Finds, checks, stores and reports the AI connection settings. A value is looked up in the
 * encrypted settings file, then in one ".env" file, then in the process environment, and at last
 * in the built-in defaults. Image requests get a fully checked configuration or an error; the
 * settings page gets the same values without the keys, with flags that say which service is
 * usable. A save merges the given fields into the stored ones under one lock and replaces the file
 * by a rename, then answers with a fresh read.
 */
#include "ai/ai_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "ai/local_credential.hpp"
#include "base/file_descriptor.hpp"
#include "base/trim_text.hpp"
#include "core/json_fields.hpp"

namespace tarvex::ai {

namespace fs = std::filesystem;

namespace {

// The most that is read of a ".env" file, and at the same time the length a single line must stay
// below.
constexpr size_t kEnvLimit = 65536;
constexpr const char* kStoredHere = "앱에 암호화 저장됨";
constexpr const char* kFromFileOrEnvironment = "파일 또는 환경 설정";
constexpr const char* kRestoreFailed = "저장된 AI 연결 설정을 복원하지 못했습니다";
constexpr const char* kSaveFailed = "AI 연결 설정을 저장하지 못했습니다";

// These serve twice: as the last resort of a lookup, and as what the settings page shows when
// nothing else is set. The first group is also checked like typed values, so a new default must
// pass the validators below.
constexpr const char* kDefaultOpenAIModel = "gpt-image-2.5-sunburst";
constexpr const char* kDefaultOpenAIQuality = "max";
constexpr const char* kDefaultGeminiModel = "gemini-nano-banana-2.1";
constexpr const char* kDefaultGeminiProModel = "gemini-3-pro-image";
constexpr const char* kDefaultGeminiImageSize = "2K";
constexpr const char* kDefaultTimeout = "300";
constexpr const char* kDefaultOpenAIChatModel = "gpt-5.4-mini";
constexpr const char* kDefaultGeminiChatModel = "gemini-3.8-flash";

// The one lock of saves: a save reads, merges and writes under it.
std::mutex& aiSettingsMu() {
  static std::mutex mu;
  return mu;
}

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// `prefix` followed by one or more name characters.
bool prefixedName(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         std::ranges::all_of(name.substr(prefix.size()), nameChar);
}

bool validOpenAIImageModel(std::string_view name) {
  return prefixedName(name, "gpt-image-") || name == "chatgpt-image-latest";
}
bool validGeminiImageModel(std::string_view name) {
  return prefixedName(name, "gemini-");
}
bool validOpenAIQuality(std::string_view q) {
  return q == "auto" || q == "low" || q == "medium" || q == "high" || q == "xhigh" || q == "max";
}
bool validGeminiImageSize(std::string_view s) {
  return s == "1K" || s == "2K";
}

// A key holds no white space and no other control byte either: a key
// goes into a request header, where such a byte would end or split the line.
bool keyBytesClean(std::string_view key) {
  return std::ranges::none_of(key, [](char c) {
    // `char` may be signed; without the cast a byte from 0x80 up would be negative, count as below
    // 0x20 and be refused as a control byte.
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || u < 0x20 || u == 0x7f;
  });
}

// The users of a key differ in how they spot a placeholder and in whether they set an upper
// length. For example "sk-your_key-0000000" passes `chat` and `openAIImage` but not `save` or
// `geminiImage`, which refuse "your_" wherever it stands.
enum class KeyCheck { save, chat, openAIImage, geminiImage };

bool validKey(std::string_view key, KeyCheck check) {
  // Common to the four checks. An absent key arrives as an empty string and fails here on its
  // length.
  if (key.size() < 16 || !keyBytesClean(key)) return false;
  switch (check) {
    case KeyCheck::save:
      return key.size() <= 8192 && key.find("your_") == std::string_view::npos;
    case KeyCheck::chat:
      return key.size() <= 8192 && !key.starts_with("your_");
    case KeyCheck::openAIImage:
      return key != "your_api_key_here";
    case KeyCheck::geminiImage:
      return key.find("your_") == std::string_view::npos;
  }
  // Reached only with a value outside the enumeration; such a check refuses the key.
  return false;
}

// A decimal integer from 60 to 900 seconds.
std::optional<std::chrono::seconds> imageTimeout(std::string_view text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (value < 60 || value > 900) return std::nullopt;
  return std::chrono::seconds(value);
}

// One ".env" line into `values`; false with `error` set when the line fails the read.
bool parseEnvLine(std::string_view line, std::map<std::string, std::string>& values,
                  const char*& error) {
  // A byte order mark would otherwise become part of the first name, which no lookup would then
  // find.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  line = trimWhiteSpace(line);
  if (line.empty() || line.front() == '#') return true;
  // Drops the shell's "export " so that a file written for a shell reads the same; blanks left
  // before the name go with the trim below.
  if (line.size() > 6 && line.starts_with("export ")) line.remove_prefix(7);
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    error = ".env 형식을 확인하세요: 이름=값 형식이어야 합니다";
    return false;
  }
  const std::string name(trimWhiteSpace(line.substr(0, eq)));
  std::string_view value = trimWhiteSpace(line.substr(eq + 1));
  // A quoted value runs to the next quote of the same kind, with no escapes, and what follows is
  // dropped: "a # b" in quotes keeps its number sign.
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const size_t close = value.find(value.front(), 1);
    if (close == std::string_view::npos) {
      error = ".env의 따옴표를 확인하세요";
      return false;
    }
    // The count leaves out both quotes: in a quoted `ab` the closing one is at index 3, so two
    // characters are taken from index 1.
    value = value.substr(1, close - 1);
  } else if (const size_t comment = value.find(" #"); comment != std::string_view::npos) {
    // Without quotes a comment needs a blank before its sign: `x #note` gives `x`, but `x#note`
    // stays whole.
    value = trimWhiteSpace(value.substr(0, comment));
  }
  // A name that comes twice keeps its last value.
  values[name] = std::string(value);
  return true;
}

// The first ".env" that exists: the configuration folder's, else the program's.
Result<std::map<std::string, std::string>> readPlacesEnv(const AISettingsPlaces& places) {
  for (const fs::path& folder : {places.configDir, places.programDir}) {
    if (folder.empty()) continue;
    std::error_code ec;
    // Passes on to the next folder only when the file is surely absent. If the check itself fails,
    // the read below is tried, so that the trouble is reported and not skipped.
    if (!fs::exists(folder / ".env", ec) && !ec) continue;
    return readAIEnvValues(folder);
  }
  return std::map<std::string, std::string>{};
}

}  // namespace

// Gives the stored fields the names used in ".env" and the environment, so one lookup serves the
// three sources. Empty fields are left out, because the lookup takes a name that is present as the
// answer.
std::map<std::string, std::string> aiStoredValues(const aiConnectionSecrets& s) {
  std::map<std::string, std::string> out;
  const auto put = [&out](const char* name, const std::string& value) {
    if (!value.empty()) out[name] = value;
  };
  put("OPENAI_API_KEY", s.OpenAIKey);
  put("GEMINI_API_KEY", s.GeminiKey);
  put("OPENAI_IMAGE_MODEL", s.OpenAIModel);
  put("OPENAI_IMAGE_QUALITY", s.OpenAIQuality);
  put("GEMINI_IMAGE_MODEL", s.GeminiModel);
  put("GEMINI_IMAGE_PRO_MODEL", s.GeminiProModel);
  put("GEMINI_IMAGE_SIZE", s.GeminiImageSize);
  put("OPENAI_CHAT_MODEL", s.OpenAIChatModel);
  put("GEMINI_CHAT_MODEL", s.GeminiChatModel);
  return out;
}

namespace {

// The checks run in a fixed order, key, model, quality, timeout, and the first to fail gives the
// message. The timeout has no field in the settings file, so it comes from ".env", the environment
// or the default.
Result<aiBleedConfig> openAIImageConfig(const AIValueLookup& value) {
  aiBleedConfig c;
  c.key = value("OPENAI_API_KEY", "");
  c.model = value("OPENAI_IMAGE_MODEL", kDefaultOpenAIModel);
  c.quality = value("OPENAI_IMAGE_QUALITY", kDefaultOpenAIQuality);
  c.provider = "openai";
  if (!validKey(c.key, KeyCheck::openAIImage)) {
    return fail(ErrorKind::invalidArgument,
                "설정의 AI API 설정에 OpenAI 키를 등록하거나 .env의 OPENAI_API_KEY를 입력하세요");
  }
  if (!validOpenAIImageModel(c.model))
    return fail(ErrorKind::invalidArgument,
                "OPENAI_IMAGE_MODEL에 GPT 이미지 편집 모델을 입력하세요");
  if (!validOpenAIQuality(c.quality)) {
    return fail(ErrorKind::invalidArgument,
                "OPENAI_IMAGE_QUALITY는 auto/low/medium/high/xhigh/max 중 하나여야 합니다");
  }
  auto timeout = imageTimeout(value("OPENAI_IMAGE_TIMEOUT_SECONDS", kDefaultTimeout));
  if (!timeout)
    return fail(ErrorKind::invalidArgument, "OPENAI_IMAGE_TIMEOUT_SECONDS는 60~900초로 입력하세요");
  c.timeout = *timeout;
  return c;
}

Result<aiBleedConfig> geminiImageConfig(const AIValueLookup& value, std::string_view provider) {
  aiBleedConfig c;
  c.provider = std::string(provider);
  // "gemini-pro" differs from "gemini" in the model alone; key, picture size and timeout are
  // shared.
  c.model = provider == "gemini-pro" ? value("GEMINI_IMAGE_PRO_MODEL", kDefaultGeminiProModel)
                                     : value("GEMINI_IMAGE_MODEL", kDefaultGeminiModel);
  c.key = value("GEMINI_API_KEY", "");
  c.imageSize = value("GEMINI_IMAGE_SIZE", kDefaultGeminiImageSize);
  if (!validKey(c.key, KeyCheck::geminiImage)) {
    return fail(ErrorKind::invalidArgument,
                "AI API 설정에 Google 키를 등록하거나 .env의 GEMINI_API_KEY를 입력하세요");
  }
  if (!validGeminiImageModel(c.model))
    return fail(ErrorKind::invalidArgument, "Gemini 이미지 모델을 확인하세요");
  if (!validGeminiImageSize(c.imageSize))
    return fail(ErrorKind::invalidArgument, "GEMINI_IMAGE_SIZE는 1K 또는 2K로 설정하세요");
  auto timeout = imageTimeout(value("GEMINI_IMAGE_TIMEOUT_SECONDS", kDefaultTimeout));
  if (!timeout) return fail(ErrorKind::invalidArgument, "Gemini 대기 시간은60~900초로 설정하세요");
  c.timeout = *timeout;
  return c;
}

// Removes the temporary file on every way out unless it was renamed into place.
struct TempFile {
  fs::path path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Makes `dir` and its missing parents with mode 0700.
bool makePrivateDirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Ends the recursion at the root, which is its own parent, and at a relative path with no parent
  // left.
  if (!dir.has_parent_path() || dir.parent_path() == dir) return false;
  if (!makePrivateDirs(dir.parent_path())) return false;
  // EEXIST counts as success, since another process may have made the folder after the check
  // above. Folders that were there before keep their mode.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// These names are the ones readAIConnectionSecrets looks for; a name changed on one side alone
// would read back as an empty field.
nlohmann::ordered_json secretsJson(const aiConnectionSecrets& s) {
  return nlohmann::ordered_json{{"OpenAIKey", s.OpenAIKey},
                                {"GeminiKey", s.GeminiKey},
                                {"OpenAIModel", s.OpenAIModel},
                                {"OpenAIQuality", s.OpenAIQuality},
                                {"GeminiModel", s.GeminiModel},
                                {"GeminiProModel", s.GeminiProModel},
                                {"GeminiImageSize", s.GeminiImageSize},
                                {"OpenAIChatModel", s.OpenAIChatModel},
                                {"GeminiChatModel", s.GeminiChatModel}};
}

}  // namespace

void to_json(nlohmann::json& j, const AIConnectionSettings& s) {
  nlohmann::ordered_json o;
  // Keys and clear flags are written only when set, so an answer built by getAIConnectionSettings,
  // which fills in neither, has no such fields at all.
  if (!s.openAIKey.empty()) o["openAIKey"] = s.openAIKey;
  if (!s.geminiKey.empty()) o["geminiKey"] = s.geminiKey;
  o["openAIModel"] = s.openAIModel;
  o["openAIQuality"] = s.openAIQuality;
  o["geminiModel"] = s.geminiModel;
  o["geminiProModel"] = s.geminiProModel;
  o["geminiImageSize"] = s.geminiImageSize;
  o["openAIChatModel"] = s.openAIChatModel;
  o["geminiChatModel"] = s.geminiChatModel;
  if (s.clearOpenAI) o["clearOpenAI"] = true;
  if (s.clearGemini) o["clearGemini"] = true;
  o["hasOpenAI"] = s.hasOpenAI;
  o["hasGemini"] = s.hasGemini;
  o["openAISource"] = s.openAISource;
  o["geminiSource"] = s.geminiSource;
  j = nlohmann::json::parse(o.dump());
}

// The has and source fields are not read: they are worked out for an answer, and what a caller
// sends for them has no effect.
void from_json(const nlohmann::json& j, AIConnectionSettings& s) {
  FieldReader f(j, "AIConnectionSettings");
  f.read("openAIKey", s.openAIKey);
  f.read("geminiKey", s.geminiKey);
  f.read("openAIModel", s.openAIModel);
  f.read("openAIQuality", s.openAIQuality);
  f.read("geminiModel", s.geminiModel);
  f.read("geminiProModel", s.geminiProModel);
  f.read("geminiImageSize", s.geminiImageSize);
  f.read("openAIChatModel", s.openAIChatModel);
  f.read("geminiChatModel", s.geminiChatModel);
  f.read("clearOpenAI", s.clearOpenAI);
  f.read("clearGemini", s.clearGemini);
}

AISettingsPlaces processAISettingsPlaces(const std::string& programDir) {
  AISettingsPlaces places;
  fs::path base;
  // A relative XDG_CONFIG_HOME is passed over, as the XDG rules ask, and HOME takes its place:
  // with HOME=/home/u the folder is /home/u/.config/TarvexPDF.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = fs::path(home) / ".config";
  }
  // With neither variable usable both paths stay empty, which the functions below answer with an
  // error about the settings folder.
  if (!base.empty()) {
    places.configDir = base / "TarvexPDF";
    places.settingsFile = places.configDir / "ai-connections.dat";
  }
  places.programDir = programDir;
  places.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later change of the environment may overwrite what getenv points
    // at.
    return std::string(value);
  };
  return places;
}

bool validAIChatKey(std::string_view key) {
  return validKey(key, KeyCheck::chat);
}

bool validAIChatModel(std::string_view provider, std::string_view name) {
  // Image models share the "gpt-" prefix, so they are ruled out by name: "gpt-5.4-mini" passes,
  // "gpt-image-2" does not. A provider other than "openai" is checked as Gemini.
  if (provider == "openai") return prefixedName(name, "gpt-") && !name.starts_with("gpt-image-");
  return prefixedName(name, "gemini-");
}

Result<std::map<std::string, std::string>> readAIEnvValues(const fs::path& folder) {
  // O_NONBLOCK keeps the open from hanging when the name belongs to a pipe with no writer; the
  // file type check below then refuses it.
  FileDescriptor fd(::open((folder / ".env").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    // A missing file is an empty set of values and no error, since ".env" is optional.
    if (errno == ENOENT) return std::map<std::string, std::string>{};
    return fail(ErrorKind::fileSystem, "실행 파일 폴더의 .env 파일을 읽지 못했습니다");
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(ErrorKind::fileSystem, "실행 파일 폴더의 .env 파일을 읽지 못했습니다");
  }
  std::string bytes(kEnvLimit, '\0');
  size_t got = 0;
  // read() may return less than was asked for, so it is repeated until the end of the file or the
  // limit. What lies past the limit is not looked at.
  while (got < kEnvLimit) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, kEnvLimit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrorKind::fileSystem, ".env 파일을 읽지 못했습니다");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  std::map<std::string, std::string> values;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A line must fit the 64 KiB line buffer: only a whole limit without a line feed does not.
    if (line.size() >= kEnvLimit) return fail(ErrorKind::damaged, ".env 파일을 읽지 못했습니다");
    // One bad line fails the whole file, and the values gathered so far are dropped with it.
    const char* error = nullptr;
    if (!parseEnvLine(line, values, error)) return fail(ErrorKind::damaged, error);
    // The last line needs no line feed at its end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return values;
}

// The ".env" file is read once, here, so the lookup goes on giving the same file values if the
// file changes. The process environment is asked at each lookup.
Result<AIValueLookup> aiConfigLookup(const AISettingsPlaces& places,
                                     std::map<std::string, std::string> stored) {
  auto env = readPlacesEnv(places);
  if (!env) return std::unexpected(env.error());
  // The maps are moved into the function and the environment reader copied, so the lookup does not
  // depend on `places` or the arguments after this returns.
  return AIValueLookup(
      [stored = std::move(stored), env = std::move(*env), environment = places.environment](
          const std::string& name, const std::string& def) {
        // A stored or ".env" name decides the matter even when its value is empty:
        // `OPENAI_IMAGE_MODEL=` in ".env" gives an empty model and not the default. An empty
        // environment variable, by contrast, falls through to the default.
        if (auto it = stored.find(name); it != stored.end()) {
          return std::string(trimWhiteSpace(it->second));
        }
        if (auto it = env.find(name); it != env.end())
          return std::string(trimWhiteSpace(it->second));
        if (environment) {
          if (auto value = environment(name)) {
            std::string trimmed(trimWhiteSpace(*value));
            if (!trimmed.empty()) return trimmed;
          }
        }
        return def;
      });
}

Result<aiConnectionSecrets> readAIConnectionSecrets(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, so the settings are
  // read from that very name.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) {
    // No file yet means nothing has been saved: the answer is a record with empty fields, on which
    // a first save can build.
    if (errno == ENOENT) return aiConnectionSecrets{};
    return fail(ErrorKind::fileSystem, "저장된 AI 연결 설정을 읽지 못했습니다");
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(ErrorKind::fileSystem, "저장된 AI 연결 설정을 읽지 못했습니다");
  }
  std::string sealed;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrorKind::fileSystem, "저장된 AI 연결 설정을 읽지 못했습니다");
    if (n == 0) break;
    sealed.append(buffer, static_cast<size_t>(n));
  }
  // The folder goes along with the sealed bytes; a save passes the same folder when it seals them.
  auto plain = unprotectLocalCredential(path.parent_path(), sealed);
  if (!plain) return fail(ErrorKind::damaged, kRestoreFailed);
  // The `false` turns exceptions off, so broken JSON comes back as a discarded value and is tested
  // on the next line.
  const auto j = nlohmann::json::parse(*plain, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail(ErrorKind::damaged, kRestoreFailed);
  aiConnectionSecrets s;
  // A field that is missing or not a string stays empty, so a file with fewer fields still reads.
  const auto field = [&j](const char* name, std::string& out) {
    if (auto it = j.find(name); it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  field("OpenAIKey", s.OpenAIKey);
  field("GeminiKey", s.GeminiKey);
  field("OpenAIModel", s.OpenAIModel);
  field("OpenAIQuality", s.OpenAIQuality);
  field("GeminiModel", s.GeminiModel);
  field("GeminiProModel", s.GeminiProModel);
  field("GeminiImageSize", s.GeminiImageSize);
  field("OpenAIChatModel", s.OpenAIChatModel);
  field("GeminiChatModel", s.GeminiChatModel);
  return s;
}

Status saveAIConnectionSettingsAt(const AISettingsPlaces& places, const AIConnectionSettings& in) {
  // Held from the read to the rename. Otherwise two saves at once could both start from the same
  // old values, and the later rename would lose the other's change.
  std::lock_guard lock(aiSettingsMu());
  const fs::path& path = places.settingsFile;
  auto current = readAIConnectionSecrets(path);
  // A file that cannot be read or decrypted stops the save, so its contents are not replaced by a
  // record that lacks them.
  if (!current) return std::unexpected(current.error());

  const auto refuse = [](const char* text) { return fail(ErrorKind::invalidArgument, text); };
  constexpr const char* kBadKey = "API 키 형식을 확인하세요. 공백 없이 전체 키를 입력하세요";
  // The given fields are checked before anything is changed, so one bad value refuses the whole
  // save. An empty field means "leave as it is" and is not checked.
  if (!in.openAIKey.empty() && !validKey(in.openAIKey, KeyCheck::save)) return refuse(kBadKey);
  if (!in.geminiKey.empty() && !validKey(in.geminiKey, KeyCheck::save)) return refuse(kBadKey);
  if (!in.openAIModel.empty() && !validOpenAIImageModel(in.openAIModel)) {
    return refuse("OpenAI 이미지 모델을 확인하세요");
  }
  if (!in.openAIChatModel.empty() && !validAIChatModel("openai", in.openAIChatModel)) {
    return refuse("OpenAI 대화 모델 이름을 확인하세요");
  }
  if (!in.geminiChatModel.empty() && !validAIChatModel("gemini", in.geminiChatModel)) {
    return refuse("Gemini 대화 모델 이름을 확인하세요");
  }
  if ((!in.geminiModel.empty() && !validGeminiImageModel(in.geminiModel)) ||
      (!in.geminiProModel.empty() && !validGeminiImageModel(in.geminiProModel))) {
    return refuse("Gemini 이미지 모델을 확인하세요");
  }
  if (!in.openAIQuality.empty() && !validOpenAIQuality(in.openAIQuality)) {
    return refuse("OpenAI 품질을 확인하세요");
  }
  if (!in.geminiImageSize.empty() && !validGeminiImageSize(in.geminiImageSize)) {
    return refuse("Gemini 크기는 1K 또는 2K로 선택하세요");
  }

  aiConnectionSecrets s = std::move(*current);
  // Cleared before the merge, so a request that both clears and brings a new key ends with the new
  // key.
  if (in.clearOpenAI) s.OpenAIKey.clear();
  if (in.clearGemini) s.GeminiKey.clear();
  // Leaves the stored value alone when the given one is empty: saving just a new model keeps the
  // key. It follows that a model cannot be set back to empty this way.
  const auto merge = [](std::string& stored, const std::string& given) {
    if (!given.empty()) stored = given;
  };
  merge(s.OpenAIKey, in.openAIKey);
  merge(s.GeminiKey, in.geminiKey);
  merge(s.OpenAIModel, in.openAIModel);
  merge(s.OpenAIQuality, in.openAIQuality);
  merge(s.GeminiModel, in.geminiModel);
  merge(s.GeminiProModel, in.geminiProModel);
  merge(s.GeminiImageSize, in.geminiImageSize);
  merge(s.OpenAIChatModel, in.openAIChatModel);
  merge(s.GeminiChatModel, in.geminiChatModel);

  std::string plain;
  try {
    // dump() throws on text that is not valid UTF-8, which the key check lets through, as it
    // refuses only blanks and control bytes.
    plain = secretsJson(s).dump();
  } catch (const std::exception&) {
    return fail(ErrorKind::fileSystem, kSaveFailed);  // a value that is not UTF-8
  }
  const fs::path folder = path.parent_path();
  if (!makePrivateDirs(folder))
    return fail(ErrorKind::fileSystem, "AI 설정 폴더를 만들지 못했습니다");
  auto sealed = protectLocalCredential(folder, plain);
  // Wiped before the result is looked at, so the plain keys are overwritten on the failure path as
  // well.
  std::fill(plain.begin(), plain.end(), '\0');
  if (!sealed) return fail(ErrorKind::internal, "AI 연결 설정을 암호화하지 못했습니다");

  // Lets the caller make a named step fail; with no function set nothing is injected.
  const auto injected = [&places](std::string_view step) {
    return places.injectFailure && places.injectFailure(step);
  };
  // Made in the target's own folder, because rename() works only within one file system and there
  // replaces the old file in a single step.
  std::string pattern = (folder / ".ai-connections-XXXXXX").string();
  FileDescriptor fd(::mkstemp(pattern.data()));
  if (!fd.valid()) return fail(ErrorKind::fileSystem, kSaveFailed);
  // Taken over after mkstemp has succeeded and written the real name into `pattern`; from here on
  // a failed return removes the file.
  TempFile temp{pattern};
  // The order matters: the mode is set before the secret bytes go in, and the data is synced
  // before the rename, so that a crash does not leave the final name on a file whose contents were
  // not yet on disk. The close is checked too, as it can still report a write error.
  if (::fchmod(fd.get(), 0600) != 0 || injected("write") || !writeAllBytes(fd.get(), *sealed) ||
      injected("sync") || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    return fail(ErrorKind::fileSystem, kSaveFailed);
  }
  if (injected("rename") || ::rename(temp.path.c_str(), path.c_str()) != 0) {
    return fail(ErrorKind::fileSystem, "AI 연결 설정을 교체하지 못했습니다");
  }
  // The temporary name no longer exists, so the destructor is told to leave it alone.
  temp.path.clear();
  return ok();
}

// Reads the settings file and ".env" anew at each call. An empty provider means "openai"; an
// unknown one is refused, though only after both files have been read without error.
Result<aiBleedConfig> loadAIBleedProviderConfig(const AISettingsPlaces& places,
                                                std::string_view provider) {
  if (places.programDir.empty())
    return fail(ErrorKind::fileSystem, "실행 파일 폴더를 확인하지 못했습니다");
  if (places.settingsFile.empty())
    return fail(ErrorKind::fileSystem, "AI 설정 폴더를 확인하지 못했습니다");
  auto secrets = readAIConnectionSecrets(places.settingsFile);
  if (!secrets) return std::unexpected(secrets.error());
  auto lookup = aiConfigLookup(places, aiStoredValues(*secrets));
  if (!lookup) return std::unexpected(lookup.error());
  if (provider.empty() || provider == "openai") return openAIImageConfig(*lookup);
  if (provider == "gemini" || provider == "gemini-pro") return geminiImageConfig(*lookup, provider);
  return fail(ErrorKind::invalidArgument, "AI 제공사를 확인하세요");
}

// Builds the answer in layers, later ones winning: the defaults, then the stored fields, then the
// values of a configuration that passed its checks. A settings file that cannot be read is an
// error; a faulty ".env" is not, and leaves the values of the earlier layers standing.
Result<AIConnectionSettings> getAIConnectionSettings(const AISettingsPlaces& places) {
  AIConnectionSettings out;
  out.openAIModel = kDefaultOpenAIModel;
  out.openAIQuality = kDefaultOpenAIQuality;
  out.geminiModel = kDefaultGeminiModel;
  out.geminiProModel = kDefaultGeminiProModel;
  out.geminiImageSize = kDefaultGeminiImageSize;
  if (places.settingsFile.empty())
    return fail(ErrorKind::fileSystem, "AI 설정 폴더를 확인하지 못했습니다");
  auto secrets = readAIConnectionSecrets(places.settingsFile);
  if (!secrets) return std::unexpected(secrets.error());

  out.openAIChatModel = kDefaultOpenAIChatModel;
  out.geminiChatModel = kDefaultGeminiChatModel;
  if (!places.programDir.empty()) {
    if (auto lookup = aiConfigLookup(places, aiStoredValues(*secrets))) {
      const std::string openAIChat = (*lookup)("OPENAI_CHAT_MODEL", kDefaultOpenAIChatModel);
      const std::string geminiChat = (*lookup)("GEMINI_CHAT_MODEL", kDefaultGeminiChatModel);
      // A chat model name that fails the check is passed over, and the default set above stays.
      if (validAIChatModel("openai", openAIChat)) out.openAIChatModel = openAIChat;
      if (validAIChatModel("gemini", geminiChat)) out.geminiChatModel = geminiChat;
    }
  }
  // Shows the user's stored choice even where the configuration below fails, for instance a model
  // saved before a key was entered.
  const auto replace = [](std::string& shown, const std::string& stored) {
    if (!stored.empty()) shown = stored;
  };
  replace(out.openAIModel, secrets->OpenAIModel);
  replace(out.openAIQuality, secrets->OpenAIQuality);
  replace(out.geminiModel, secrets->GeminiModel);
  replace(out.geminiProModel, secrets->GeminiProModel);
  replace(out.geminiImageSize, secrets->GeminiImageSize);

  // The flag means that the whole configuration is usable, not just that a key exists: a good key
  // with a timeout of 30 seconds leaves it false.
  if (auto openAI = loadAIBleedProviderConfig(places, "openai")) {
    out.hasOpenAI = true;
    out.openAIModel = openAI->model;
    out.openAIQuality = openAI->quality;
    // The stored key comes first in the lookup, so if there is one it is the key in use; if not,
    // the accepted key must have come from ".env" or the environment.
    out.openAISource = secrets->OpenAIKey.empty() ? kFromFileOrEnvironment : kStoredHere;
  }
  if (auto gemini = loadAIBleedProviderConfig(places, "gemini")) {
    out.hasGemini = true;
    out.geminiModel = gemini->model;
    out.geminiImageSize = gemini->imageSize;
    out.geminiSource = secrets->GeminiKey.empty() ? kFromFileOrEnvironment : kStoredHere;
  }
  // Adds only the model name; hasGemini and the source are settled by the "gemini" configuration
  // above.
  if (auto pro = loadAIBleedProviderConfig(places, "gemini-pro")) out.geminiProModel = pro->model;
  return out;
}

Result<AIConnectionSettings> saveAIConnectionSettings(const AISettingsPlaces& places,
                                                      const AIConnectionSettings& settings) {
  if (places.settingsFile.empty())
    return fail(ErrorKind::fileSystem, "AI 설정 폴더를 확인하지 못했습니다");
  if (auto saved = saveAIConnectionSettingsAt(places, settings); !saved) {
    return std::unexpected(saved.error());
  }
  // Read back rather than echoed from the input, so the answer has the merged values and no keys.
  // This runs after the save has let go of its lock.
  return getAIConnectionSettings(places);
}

}  // namespace tarvex::ai
