/*
 * Turns the argument list into UpdaterFlags by way of one table, kFlags, whose rows tie a flag's
 * name to the member it fills. parseUpdaterFlags splits each argument into name and value,
 * findFlag looks up the row, and store converts the value according to the member's type.
 * flagUsage prints from the same table, so a new row of an existing type is both read and listed.
 * Parsing does not ask whether enough was given; hasRequiredFlags answers that separately.
 */
#include "tarvex_updater/command_line.hpp"

#include <array>
#include <charconv>
#include <climits>
#include <optional>

#include <fmt/format.h>

#include "base/trim_text.hpp"

namespace tarvex::updater {

namespace {

using TextField = std::string UpdaterFlags::*;
using IntegerField = long long UpdaterFlags::*;
using YesNoField = bool UpdaterFlags::*;

struct FlagDefinition {
  std::string_view name;
  // The alternative held here selects the conversion in store and the type word in flagUsage; a
  // further type needs a branch in both.
  std::variant<TextField, IntegerField, YesNoField> field;
  std::string_view help;

  bool isYesNo() const { return std::holds_alternative<YesNoField>(field); }
};

// Alphabetical, the order the usage lists them in.
const std::array kFlags = {
    FlagDefinition{"app", &UpdaterFlags::app, "앱 ID (표시/로그용)"},
    FlagDefinition{"checksum", &UpdaterFlags::checksum, "ZIP SHA-256 hex"},
    FlagDefinition{"dir", &UpdaterFlags::dir, "설치(프로그램) 폴더"},
    FlagDefinition{"finish-rollback", &UpdaterFlags::finishRollback,
                   "중단된 업데이트의 복원만 마치고 종료"},
    FlagDefinition{"keep-zip", &UpdaterFlags::keepZip, "성공 후 ZIP 유지"},
    FlagDefinition{"launch", &UpdaterFlags::launch, "업데이트 후 실행할 exe"},
    FlagDefinition{"log", &UpdaterFlags::log, "로그 파일"},
    FlagDefinition{"no-ui", &UpdaterFlags::noUi, "콘솔만 사용 (UI 없음)"},
    FlagDefinition{"wait-pid", &UpdaterFlags::waitPid, "종료를 기다릴 메인 프로세스 PID"},
    FlagDefinition{"zip", &UpdaterFlags::zip, "업데이트 ZIP 경로"},
};

const FlagDefinition* findFlag(std::string_view name) {
  // Names match exactly, case included, and abbreviations are not accepted. The result points into
  // the table, so it stays valid.
  for (const FlagDefinition& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

std::optional<bool> parseYesNo(std::string_view text) {
  // Just these spellings count; "yes", "on" or an empty value give nullopt, which store turns into
  // an error.
  static constexpr std::array kYes = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::array kNo = {"0", "f", "F", "false", "FALSE", "False"};
  for (std::string_view yes : kYes) {
    if (text == yes) return true;
  }
  for (std::string_view no : kNo) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// Decimal, with an optional sign, within the range of a process id.
std::optional<long long> parseInteger(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so the plus is taken off first.
  if (text.starts_with('+')) text.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "12a" stops after "12" and is rejected.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // 3000000000 fits a long long but lies above INT_MAX (2147483647), so it is refused here rather
  // than cut short later.
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return value;
}

Status store(UpdaterFlags& flags, const FlagDefinition& flag, std::string_view value) {
  const auto invalid = [&] {
    return fail(ErrorKind::invalidArgument,
                fmt::format("invalid value \"{}\" for flag -{}", value, flag.name));
  };
  // The member pointer is applied to `flags` only after the conversion succeeded, so a refused
  // value leaves the field as it was.
  if (const auto* yesNo = std::get_if<YesNoField>(&flag.field)) {
    auto yes = parseYesNo(value);
    if (!yes) return invalid();
    flags.*(*yesNo) = *yes;
  } else if (const auto* integer = std::get_if<IntegerField>(&flag.field)) {
    auto number = parseInteger(value);
    if (!number) return invalid();
    flags.*(*integer) = *number;
  } else {
    // Text is taken as it stands, an empty value included: "--log=" stores an empty string.
    flags.*std::get<TextField>(flag.field) = std::string(value);
  }
  return ok();
}

}  // namespace

Result<std::variant<UpdaterFlags, HelpRequested>> parseUpdaterFlags(
    std::span<const std::string> args) {
  UpdaterFlags flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" is too short to be a flag, so it ends the reading just like a plain word.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t hyphens = arg[1] == '-' ? 2 : 1;
    if (hyphens == 2 && arg.size() == 2) break;  // "--" ends the flags
    std::string_view body = arg.substr(hyphens);
    // Catches what is left after the hyphens come off: "---zip" leaves "-zip", and "--=x" leaves
    // "=x".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return fail(ErrorKind::invalidArgument, fmt::format("bad flag syntax: {}", arg));
    }
    std::optional<std::string_view> inlineValue;
    // Only the first "=" separates, so "--dir=/a=b" gives the value "/a=b".
    if (const auto equals = body.find('='); equals != std::string_view::npos) {
      inlineValue = body.substr(equals + 1);
      body = body.substr(0, equals);
    }
    // Tested before the lookup because help has no row in the table. It drops the flags read so
    // far, though an error in an earlier argument has already been returned.
    if (body == "h" || body == "help") return HelpRequested{};
    const FlagDefinition* flag = findFlag(body);
    if (flag == nullptr)
      return fail(ErrorKind::invalidArgument,
                  fmt::format("flag provided but not defined: -{}", body));
    // A yes/no flag never takes the next argument. In "--keep-zip false" the flag becomes true,
    // and "false", not being a flag, ends the reading.
    if (flag->isYesNo() && !inlineValue) {
      inlineValue = "true";
    } else if (!inlineValue) {
      if (i + 1 >= args.size())
        return fail(ErrorKind::invalidArgument, fmt::format("flag needs an argument: -{}", body));
      // Moves past the value so that the loop does not read it as a flag. It may start with a
      // hyphen: "--app -x" stores "-x".
      inlineValue = args[++i];
    }
    // A flag given twice is stored twice, so the last value wins.
    if (auto stored = store(flags, *flag, *inlineValue); !stored) {
      return std::unexpected(stored.error());
    }
  }
  return flags;
}

std::string flagUsage(std::string_view programName) {
  std::string text = fmt::format("Usage of {}:\n", programName);
  for (const FlagDefinition& flag : kFlags) {
    const std::string_view kind = std::holds_alternative<TextField>(flag.field)      ? " string"
                                  : std::holds_alternative<IntegerField>(flag.field) ? " int"
                                                                                     : "";
    text += fmt::format("  -{}{}\n    \t{}\n", flag.name, kind, flag.help);
  }
  return text;
}

bool hasRequiredFlags(const UpdaterFlags& flags) {
  // The checksum is trimmed before the test, so one made of spaces counts as missing; the other
  // three only need to be non-empty.
  return !flags.zip.empty() && !flags.dir.empty() && !flags.launch.empty() &&
         !trimWhiteSpace(flags.checksum).empty();
}

}  // namespace tarvex::updater
