// The AI connection settings: ".env" lines, the precedence of values, saving with its checks,
// and the sealed file refused when it is damaged or its key is not ours.
#include "ai/ai_settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/local_credential.hpp"
#include "base/temp_dir.hpp"

namespace tarvex::ai {
namespace {

namespace fs = std::filesystem;

// Both sample keys are 24 bytes long with no white space, inside the 16 to 8192 a save accepts, so
// a test that stores one fails only for the reason it is about.
constexpr const char* kOpenAIKey = "sk-test-0123456789abcdef";
constexpr const char* kGeminiKey = "AIzaTest0123456789abcdef";
// Reading the settings, resolving a provider and saving all give this one message when the sealed
// file cannot be opened.
constexpr const char* kRestoreFailed = "저장된 AI 연결 설정을 복원하지 못했습니다";

// Binary mode keeps the CRLF and control bytes of the cases exactly as given. Truncating replaces
// the old content but leaves the mode of an existing file alone, so rewriting the sealed file
// changes its bytes and nothing else.
void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty checks for existence itself.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A configuration folder, a program folder and an environment of the test's own.
struct Places {
  // Makes only the program folder. The configuration folder is left out on purpose: tests check
  // that reading and refused saves do not create it, and that a successful save does.
  Places() {
    auto made = TempDir::create("pdf-merge-ai-settings-");
    EXPECT_TRUE(made);
    root = std::make_unique<TempDir>(std::move(*made));
    places.configDir = root->path() / "config" / "TarvexPDF";
    places.settingsFile = places.configDir / "ai-connections.dat";
    places.programDir = root->path() / "program";
    fs::create_directories(places.programDir);
    // The lookup reads `env` at the time of the call, so a test may fill `env` after construction.
    // It captures `this`, so a Places must stay where it was built: in a moved one the lambda
    // would still point at the old object.
    places.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  // Replaces the whole ".env" beside the program; lines of an earlier call do not survive.
  void programEnv(std::string_view text) const { writeFile(places.programDir / ".env", text); }
  fs::path keyFile() const { return places.configDir / kLocalKeyFileName; }
  // Lists the temporary files a save has left next to the sealed file, known by their name prefix.
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(places.configDir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".ai-connections-")) names.push_back(name);
    }
    return names;
  }

  std::unique_ptr<TempDir> root;
  std::map<std::string, std::string> env;
  AISettingsPlaces places;
};

// Settings with one field set. A save takes the empty fields as "leave what is stored", so this
// changes the OpenAI key alone.
AIConnectionSettings withOpenAIKey(std::string key) {
  AIConnectionSettings s;
  s.openAIKey = std::move(key);
  return s;
}

TEST(AIEnvValues, ReadsLinesByTheirRules) {
  // With `error` null the parsed map must equal `values` exactly, so a surplus name fails as well;
  // otherwise the whole file must be refused with that message and `values` is not looked at.
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> values;
    const char* error;
  };
  // The byte-order mark is a literal of its own because a hex escape takes every hex digit that
  // follows, and the "A" of "A=1" is one. In the 64 KiB case "A=1" and its line feed take 4 bytes,
  // "B=" with 65524 x and a line feed take 65527, together 65531; 5 of the 65536 remain, which
  // hold "C=345", so the 6 is lost. The last case has no line end within the limit and is refused
  // rather than given a shortened value.
  const std::vector<Case> cases = {
      {"export, quotes and a trailing comment",
       "export A=\"quoted # value\" # note\n",
       {{"A", "quoted # value"}},
       nullptr},
      {"single quotes keep what is inside", "A = ' padded ' rest\n", {{"A", " padded "}}, nullptr},
      {"a space and # start a comment", "A=plain #comment\n", {{"A", "plain"}}, nullptr},
      {"a # without a space is kept", "A=va#lue\n", {{"A", "va#lue"}}, nullptr},
      {"a byte-order mark, comments, blanks and CRLF",
       "\xEF\xBB\xBF"
       "A=1\r\n# c\r\n\r\nB=2\r\n",
       {{"A", "1"}, {"B", "2"}},
       nullptr},
      {"a later line replaces an earlier one; empty values stay",
       "A=1\nA=2\nB=\n",
       {{"A", "2"}, {"B", ""}},
       nullptr},
      {"names are case-sensitive", "a=1\nA=2", {{"a", "1"}, {"A", "2"}}, nullptr},
      {"the export prefix needs its space", "exportA=1\n", {{"exportA", "1"}}, nullptr},
      {"a line without =",
       "A=1\nJUST_A_NAME\n",
       {},
       ".env 형식을 확인하세요: 이름=값 형식이어야 합니다"},
      {"an open single quote", "A='never closed\n", {}, ".env의 따옴표를 확인하세요"},
      {"bytes past 64 KiB are ignored, a line cut there is parsed",
       "A=1\nB=" + std::string(65524, 'x') + "\nC=3456\n",
       {{"A", "1"}, {"B", std::string(65524, 'x')}, {"C", "345"}},
       nullptr},
      {"a line that fills the whole limit",
       "A=" + std::string(70000, 'x'),
       {},
       ".env 파일을 읽지 못했습니다"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New folders for each case, so no case sees the ".env" of the one before.
    Places p;
    p.programEnv(c.text);
    auto values = readAIEnvValues(p.places.programDir);
    if (c.error != nullptr) {
      ASSERT_FALSE(values);
      EXPECT_EQ(values.error().kind, ErrorKind::damaged);
      EXPECT_EQ(values.error().message, c.error);
    } else {
      ASSERT_TRUE(values) << values.error().message;
      EXPECT_EQ(*values, c.values);
    }
  }
}

// A missing ".env" is a success with an empty map, not an error. The second half gives the two
// folders different values and the lookup a third as default, so the answer "high" can only come
// from the configuration folder.
TEST(AIEnvValues, AMissingFileHasNoValuesAndTheConfigFolderComesFirst) {
  Places p;
  auto none = readAIEnvValues(p.places.programDir);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  p.programEnv("OPENAI_IMAGE_QUALITY=low\n");
  fs::create_directories(p.places.configDir);
  writeFile(p.places.configDir / ".env", "OPENAI_IMAGE_QUALITY=high\n");
  // Nothing is passed as stored, since a stored value would win over both files.
  auto lookup = aiConfigLookup(p.places, {});
  ASSERT_TRUE(lookup);
  EXPECT_EQ((*lookup)("OPENAI_IMAGE_QUALITY", "max"), "high");
}

// IN_ALL is set in all three places and answers with the stored value. EMPTY_IN_FILE and BLANK_ENV
// show the difference between the sources: an empty value in ".env" wins over "env" and gives "",
// while a blank environment variable counts as not set and gives the default. White space around a
// value is dropped whichever source it comes from, as " stored ", " file " and " env " show.
TEST(AIValueLookup, StoredBeforeEnvFileBeforeEnvironmentBeforeDefault) {
  Places p;
  p.programEnv("FROM_FILE=file\nEMPTY_IN_FILE=\nIN_ALL= file \n");
  p.env = {{"FROM_ENV", " env "}, {"EMPTY_IN_FILE", "env"}, {"IN_ALL", "env"}, {"BLANK_ENV", "  "}};
  auto lookup = aiConfigLookup(p.places, {{"IN_ALL", " stored "}});
  ASSERT_TRUE(lookup);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"IN_ALL", "stored"}, {"FROM_FILE", "file"}, {"EMPTY_IN_FILE", ""},
      {"FROM_ENV", "env"},  {"BLANK_ENV", "def"},  {"NOWHERE", "def"}};
  for (const auto& [name, expected] : cases) EXPECT_EQ((*lookup)(name, "def"), expected) << name;
}

TEST(AIProviderConfig, ResolvesOrNamesTheFirstValueThatFails) {
  struct Case {
    const char* name;
    std::string envFile;
    std::map<std::string, std::string> env;
    const char* provider;
    const char* error;  // nullptr: resolves
  };
  // Cases that test something other than the key put one of these lines first, because a missing
  // key would be reported instead of the value under test.
  const std::string openAI = std::string("OPENAI_API_KEY=") + kOpenAIKey + "\n";
  const std::string gemini = std::string("GEMINI_API_KEY=") + kGeminiKey + "\n";
  // The time-out is tried on both sides of each limit: 59 and 901 are refused, 60 and 900
  // accepted, and "5m" is refused as a whole rather than read as 5. The bad Google keys are 19 and
  // 18 bytes long, so it is the "your_" in the middle and the control byte that refuse them, not
  // their length.
  const std::vector<Case> cases = {
      {"no key anywhere",
       "",
       {},
       "openai",
       "설정의 AI API 설정에 OpenAI 키를 등록하거나 .env의 OPENAI_API_KEY를 입력하세요"},
      {"the placeholder key",
       "OPENAI_API_KEY=your_api_key_here\n",
       {},
       "",
       "설정의 AI API 설정에 OpenAI 키를 등록하거나 .env의 OPENAI_API_KEY를 입력하세요"},
      {"an empty model in .env beats a valid one in the environment",
       openAI + "OPENAI_IMAGE_MODEL=\n",
       {{"OPENAI_IMAGE_MODEL", "gpt-image-2"}},
       "openai",
       "OPENAI_IMAGE_MODEL에 GPT 이미지 편집 모델을 입력하세요"},
      {"quality",
       openAI + "OPENAI_IMAGE_QUALITY=ultra\n",
       {},
       "openai",
       "OPENAI_IMAGE_QUALITY는 auto/low/medium/high/xhigh/max 중 하나여야 합니다"},
      {"time-out 59",
       openAI + "OPENAI_IMAGE_TIMEOUT_SECONDS=59\n",
       {},
       "openai",
       "OPENAI_IMAGE_TIMEOUT_SECONDS는 60~900초로 입력하세요"},
      {"time-out 901",
       openAI + "OPENAI_IMAGE_TIMEOUT_SECONDS=901\n",
       {},
       "openai",
       "OPENAI_IMAGE_TIMEOUT_SECONDS는 60~900초로 입력하세요"},
      {"time-out 5m",
       openAI + "OPENAI_IMAGE_TIMEOUT_SECONDS=5m\n",
       {},
       "openai",
       "OPENAI_IMAGE_TIMEOUT_SECONDS는 60~900초로 입력하세요"},
      {"time-out 60", openAI + "OPENAI_IMAGE_TIMEOUT_SECONDS=60\n", {}, "openai", nullptr},
      {"time-out 900", openAI + "OPENAI_IMAGE_TIMEOUT_SECONDS=900\n", {}, "openai", nullptr},
      {"a Google key with a placeholder inside",
       "GEMINI_API_KEY=abcdefyour_key12345\n",
       {},
       "gemini",
       "AI API 설정에 Google 키를 등록하거나 .env의 GEMINI_API_KEY를 입력하세요"},
      {"a key with a control byte",
       std::string("GEMINI_API_KEY=AIza0123456789\x01xyz\n"),
       {},
       "gemini",
       "AI API 설정에 Google 키를 등록하거나 .env의 GEMINI_API_KEY를 입력하세요"},
      {"pro model",
       gemini + "GEMINI_IMAGE_PRO_MODEL=imagen-4\n",
       {},
       "gemini-pro",
       "Gemini 이미지 모델을 확인하세요"},
      {"size 2k",
       gemini + "GEMINI_IMAGE_SIZE=2k\n",
       {},
       "gemini",
       "GEMINI_IMAGE_SIZE는 1K 또는 2K로 설정하세요"},
      {"Gemini time-out",
       gemini + "GEMINI_IMAGE_TIMEOUT_SECONDS=30\n",
       {},
       "gemini",
       "Gemini 대기 시간은60~900초로 설정하세요"},
      {"unknown provider", openAI, {}, "claude", "AI 제공사를 확인하세요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Places p;
    p.programEnv(c.envFile);
    p.env = c.env;
    auto config = loadAIBleedProviderConfig(p.places, c.provider);
    if (c.error != nullptr) {
      ASSERT_FALSE(config);
      // A value that breaks its rule is an invalid argument; `damaged` is kept for a ".env" that
      // cannot be parsed and a sealed file that cannot be opened.
      EXPECT_EQ(config.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(config.error().message, c.error);
    } else {
      EXPECT_TRUE(config) << config.error().message;
    }
  }
}

// With only the two keys given, every other field must come from the built-in defaults. The empty
// provider name resolves to "openai", and the result carries the resolved name. A Gemini
// configuration has an image size and leaves the quality empty.
TEST(AIProviderConfig, FillsEveryFieldOfBothProviders) {
  Places p;
  p.env = {{"OPENAI_API_KEY", kOpenAIKey}, {"GEMINI_API_KEY", kGeminiKey}};
  auto openAI = loadAIBleedProviderConfig(p.places, "");
  ASSERT_TRUE(openAI);
  EXPECT_EQ(openAI->provider, "openai");
  EXPECT_EQ(openAI->key, kOpenAIKey);
  EXPECT_EQ(openAI->model, "gpt-image-2.5-sunburst");
  EXPECT_EQ(openAI->quality, "max");
  EXPECT_EQ(openAI->timeout, std::chrono::seconds(300));
  auto pro = loadAIBleedProviderConfig(p.places, "gemini-pro");
  ASSERT_TRUE(pro);
  EXPECT_EQ(pro->provider, "gemini-pro");
  EXPECT_EQ(pro->model, "gemini-3-pro-image");
  EXPECT_EQ(pro->imageSize, "2K");
  EXPECT_TRUE(pro->quality.empty());
}

TEST(AIConnectionSettings, NothingAnywhereGivesTheDefaultsWithoutKeysOrSources) {
  Places p;
  auto s = getAIConnectionSettings(p.places);
  ASSERT_TRUE(s) << s.error().message;
  const nlohmann::json expected = {{"openAIModel", "gpt-image-2.5-sunburst"},
                                   {"openAIQuality", "max"},
                                   {"geminiModel", "gemini-nano-banana-2.1"},
                                   {"geminiProModel", "gemini-3-pro-image"},
                                   {"geminiImageSize", "2K"},
                                   {"openAIChatModel", "gpt-5.4-mini"},
                                   {"geminiChatModel", "gemini-3.8-flash"},
                                   {"hasOpenAI", false},
                                   {"hasGemini", false},
                                   {"openAISource", ""},
                                   {"geminiSource", ""}};
  // Comparing the whole object also proves what is absent: an additional field, such as a key or a
  // clear flag, would make the two unequal.
  EXPECT_EQ(nlohmann::json(*s), expected);
  EXPECT_FALSE(fs::exists(p.places.configDir)) << "reading makes nothing";
}

// Follows one key through its life: found in ".env", replaced by a stored one, then cleared so
// that the ".env" key shows again. The source text and the key that a provider resolves to must
// change together at each step.
TEST(AIConnectionSettings, AStoredKeyWinsAndAClearFallsBackToTheFile) {
  Places p;
  p.programEnv("OPENAI_API_KEY=sk-from-env-file-000000\nOPENAI_CHAT_MODEL=gpt-image-chat\n");
  auto before = getAIConnectionSettings(p.places);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->hasOpenAI);
  EXPECT_EQ(before->openAISource, "파일 또는 환경 설정");
  // A chat model that breaks its rule does not fail the read; the default takes its place.
  EXPECT_EQ(before->openAIChatModel, "gpt-5.4-mini") << "an image model is no chat model";

  AIConnectionSettings save = withOpenAIKey(kOpenAIKey);
  save.openAIQuality = "high";
  auto saved = saveAIConnectionSettings(p.places, save);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->openAISource, "앱에 암호화 저장됨");
  EXPECT_EQ(saved->openAIQuality, "high");
  // Searches the text the page would receive for the key itself and for the name of its field, so
  // even an empty "openAIKey" would fail.
  const std::string answer = nlohmann::json(*saved).dump();
  EXPECT_EQ(answer.find(kOpenAIKey), std::string::npos);
  EXPECT_EQ(answer.find("openAIKey"), std::string::npos);
  EXPECT_EQ(loadAIBleedProviderConfig(p.places, "openai")->key, kOpenAIKey);

  struct stat dir {
  }, file{}, key{};
  ASSERT_EQ(::stat(p.places.configDir.c_str(), &dir), 0);
  ASSERT_EQ(::stat(p.places.settingsFile.c_str(), &file), 0);
  ASSERT_EQ(::stat(p.keyFile().c_str(), &key), 0);
  // The mask drops the file type bits and leaves the permissions: the folder, the sealed file and
  // the key file must be open to their owner alone.
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  const std::string sealed = readFile(p.places.settingsFile);
  // Neither the key nor the field name of the stored record may be readable in the file, so the
  // record is sealed as a whole and not just its values.
  EXPECT_EQ(sealed.find(kOpenAIKey), std::string::npos);
  EXPECT_EQ(sealed.find("OpenAIKey"), std::string::npos);

  // Only the flag is set. The key is removed, while the empty quality means "keep", so the "high"
  // saved earlier must still be there.
  AIConnectionSettings clear;
  clear.clearOpenAI = true;
  auto cleared = saveAIConnectionSettings(p.places, clear);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->openAISource, "파일 또는 환경 설정");
  EXPECT_EQ(cleared->openAIQuality, "high") << "a stored model is kept by a save that omits it";
  EXPECT_EQ(loadAIBleedProviderConfig(p.places, "openai")->key, "sk-from-env-file-000000");
  // The clear must reach the disk: if the save merely answered as though the key were gone, the
  // file would still hold the old bytes.
  EXPECT_NE(readFile(p.places.settingsFile), sealed);
}

// Saves the same settings twice, so the sealed text is equally long both times. The difference is
// looked for in the first 24 bytes, because a difference anywhere in the file would not show that
// its beginning changes with each write.
TEST(AIConnectionSettings, EveryWriteSealsWithANewNonce) {
  Places p;
  ASSERT_TRUE(saveAIConnectionSettings(p.places, withOpenAIKey(kOpenAIKey)));
  const std::string first = readFile(p.places.settingsFile);
  ASSERT_TRUE(saveAIConnectionSettings(p.places, withOpenAIKey(kOpenAIKey)));
  const std::string second = readFile(p.places.settingsFile);
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first.substr(0, 24), second.substr(0, 24));
}

// Each case breaks one rule in otherwise empty settings. The short key has 3 + 12 = 15 bytes, one
// too few, and the long one 8193, one too many. The placeholder is refused although "your_" stands
// in the middle of the key, and "gemini-" because nothing follows the prefix.
TEST(AIConnectionSettings, ASaveThatFailsItsChecksWritesNothing) {
  struct Case {
    const char* name;
    AIConnectionSettings settings;
    const char* error;
  };
  constexpr const char* kBadKey = "API 키 형식을 확인하세요. 공백 없이 전체 키를 입력하세요";
  // Builds settings from a function that sets the one field under test, so no other field can be
  // the cause of the refusal.
  const auto with = [](auto set) {
    AIConnectionSettings s;
    set(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"a key of 15 bytes", withOpenAIKey("sk-0123456789ab"), kBadKey},
      {"a key with a space", withOpenAIKey("sk-0123456 789abcdef"), kBadKey},
      {"a key with a line feed", withOpenAIKey("sk-0123456789abcdef\nX: y"), kBadKey},
      {"a key past 8192 bytes", withOpenAIKey(std::string(8193, 'k')), kBadKey},
      {"a placeholder key", with([](auto& s) { s.geminiKey = "AIza-your_key-0123456"; }), kBadKey},
      {"an image model", with([](auto& s) { s.openAIModel = "dall-e-3"; }),
       "OpenAI 이미지 모델을 확인하세요"},
      {"an image model as OpenAI chat model",
       with([](auto& s) { s.openAIChatModel = "gpt-image-2"; }),
       "OpenAI 대화 모델 이름을 확인하세요"},
      {"a Gemini chat model", with([](auto& s) { s.geminiChatModel = "gemini-"; }),
       "Gemini 대화 모델 이름을 확인하세요"},
      {"a Gemini pro model", with([](auto& s) { s.geminiProModel = "gemini 3"; }),
       "Gemini 이미지 모델을 확인하세요"},
      {"quality ultra", with([](auto& s) { s.openAIQuality = "ultra"; }),
       "OpenAI 품질을 확인하세요"},
      {"size 2k", with([](auto& s) { s.geminiImageSize = "2k"; }),
       "Gemini 크기는 1K 또는 2K로 선택하세요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Places p;
    auto saved = saveAIConnectionSettings(p.places, c.settings);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::invalidArgument);
    EXPECT_EQ(saved.error().message, c.error);
    // The checks come before any work on the disk: a refused save has not even made the folder,
    // and so no key file either.
    EXPECT_FALSE(fs::exists(p.places.configDir));
  }
}

// A save merges into the stored record, so it has to open the old file first. If it went on after
// failing to, it would replace keys that may still be recoverable, for instance once the right key
// file is put back.
TEST(AIConnectionSettings, AFileItCannotOpenIsNeverOverwritten) {
  struct Case {
    const char* name;
    std::function<void(const Places&)> spoil;
  };
  const std::vector<Case> cases = {
      {"damaged bytes",
       [](const Places& p) {
         std::string bytes = readFile(p.places.settingsFile);
         // Flips a single bit and keeps the length, so the damage can be noticed only by checking
         // the content.
         bytes[bytes.size() / 2] ^= 0x40;
         writeFile(p.places.settingsFile, bytes);
       }},
      {"sealed under another key",
       [](const Places& p) {
         fs::remove(p.keyFile());
         // Called for its side effect: with the key file gone, sealing anything in this folder
         // makes a new key, which did not seal the settings file.
         ASSERT_TRUE(protectLocalCredential(p.places.configDir, "{}"));  // a key of its own
       }},
      {"its key file gone", [](const Places& p) { fs::remove(p.keyFile()); }},
      {"its key file a link",
       [](const Places& p) {
         // The link leads to the right key with its mode unchanged, so what is refused is the link
         // itself. The 0644 case likewise keeps the right key and changes only who may read it.
         fs::rename(p.keyFile(), p.places.configDir / "elsewhere.key");
         fs::create_symlink(p.places.configDir / "elsewhere.key", p.keyFile());
       }},
      {"its key file readable by others",
       [](const Places& p) { fs::permissions(p.keyFile(), fs::perms(0644)); }},
      {"its key file cut short", [](const Places& p) { fs::resize_file(p.keyFile(), 16); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Places p;
    ASSERT_TRUE(saveAIConnectionSettings(p.places, withOpenAIKey(kOpenAIKey)));
    c.spoil(p);
    // Taken after the spoiling, since the later comparison must show that the file stays as it was
    // found, damage included.
    const std::string sealed = readFile(p.places.settingsFile);
    // Looks at the link itself instead of what it points to, so a link put in place of the key
    // file counts as present.
    const bool hadKey = fs::exists(fs::symlink_status(p.keyFile()));
    const std::string key = hadKey ? readFile(p.keyFile()) : "";

    auto read = getAIConnectionSettings(p.places);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::damaged);
    EXPECT_EQ(read.error().message, kRestoreFailed);
    auto config = loadAIBleedProviderConfig(p.places, "openai");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().kind, ErrorKind::damaged);
    EXPECT_EQ(config.error().message, kRestoreFailed);
    // The new key is valid and differs from the stored one, so the checks pass and only the
    // unreadable file can stop the save; a write would show in the bytes compared below.
    auto saved = saveAIConnectionSettings(p.places, withOpenAIKey(kGeminiKey));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::damaged);
    EXPECT_EQ(saved.error().message, kRestoreFailed);

    EXPECT_EQ(readFile(p.places.settingsFile), sealed);
    // Reading and saving must not make up for a missing key file with a new one: that key could
    // not open the existing settings.
    EXPECT_EQ(fs::exists(fs::symlink_status(p.keyFile())), hadKey) << "no key is made";
    if (hadKey) {
      EXPECT_EQ(readFile(p.keyFile()), key);
    }
  }
}

// Breaks the save at each of its three steps in turn. The new content goes to a temporary file
// first, so at every step the old file must be intact, and the temporary one must be removed.
TEST(AIConnectionSettings, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  for (const char* step : {"write", "sync", "rename"}) {
    SCOPED_TRACE(step);
    Places p;
    ASSERT_TRUE(saveAIConnectionSettings(p.places, withOpenAIKey(kOpenAIKey)));
    const std::string sealed = readFile(p.places.settingsFile);
    // Comparing a string_view with `step` compares the characters, not the pointers, so the name
    // matches wherever the save keeps its own literal.
    p.places.injectFailure = [step](std::string_view at) { return at == step; };
    auto saved = saveAIConnectionSettings(p.places, withOpenAIKey(kGeminiKey));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::fileSystem);
    // Writing and syncing share one message; only the rename, which puts the finished file in
    // place, has its own.
    EXPECT_EQ(saved.error().message, std::string_view(step) == "rename"
                                         ? "AI 연결 설정을 교체하지 못했습니다"
                                         : "AI 연결 설정을 저장하지 못했습니다");
    EXPECT_EQ(readFile(p.places.settingsFile), sealed);
    EXPECT_TRUE(p.leftovers().empty());
    p.places.injectFailure = nullptr;
    // Resolving the old key again shows that the key file still fits the sealed file, which
    // comparing the bytes of the sealed file alone would not.
    EXPECT_EQ(loadAIBleedProviderConfig(p.places, "openai")->key, kOpenAIKey);
  }
}

// The settings page must still open when ".env" is broken, while a request for a provider reports
// the fault.
TEST(AIConnectionSettings, ABrokenEnvFileStillLetsTheSettingsAnswer) {
  Places p;
  ASSERT_TRUE(saveAIConnectionSettings(p.places, withOpenAIKey(kOpenAIKey)));
  p.programEnv("OPENAI_CHAT_MODEL=gpt-5.9\nNO_EQUALS_SIGN\n");
  auto s = getAIConnectionSettings(p.places);
  ASSERT_TRUE(s) << s.error().message;
  // The stored key is there, but `hasOpenAI` tells whether the provider resolves as a whole, and
  // the broken file prevents that.
  EXPECT_FALSE(s->hasOpenAI);
  // The first line of ".env" is well formed, yet its "gpt-5.9" is not used: one bad line discards
  // the whole file, and the default answers.
  EXPECT_EQ(s->openAIChatModel, "gpt-5.4-mini");
  auto config = loadAIBleedProviderConfig(p.places, "openai");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().kind, ErrorKind::damaged);
  EXPECT_EQ(config.error().message, ".env 형식을 확인하세요: 이름=값 형식이어야 합니다");
  // This file parses, but 5 is below the 60 seconds allowed, so the provider again does not
  // resolve.
  p.programEnv("OPENAI_IMAGE_TIMEOUT_SECONDS=5\n");
  EXPECT_FALSE(getAIConnectionSettings(p.places)->hasOpenAI)
      << "an invalid time-out hides a valid stored key";
}

}  // namespace
}  // namespace tarvex::ai
