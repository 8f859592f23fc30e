#include "shell/headless_shell.hpp"

#include "core/operation_table.hpp"
#include "shell/external_url.hpp"
#include "shell/lifecycle.hpp"
#include "shell/save_choice.hpp"

namespace tarvex::shell {

namespace {

std::string firstPath(const nlohmann::json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  if (answer.is_array() && !answer.empty()) return answer.front().get<std::string>();
  return {};
}

}  // namespace

void HeadlessShellContext::emitEvent(std::string_view name, const nlohmann::json& payload) {
  hub_.publish(name, payload);
}

nlohmann::json HeadlessShellContext::takeDialogAnswer() {
  std::lock_guard lock(answersMu_);
  if (answers_.empty()) return nullptr;
  nlohmann::json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string HeadlessShellContext::openFileDialog(const OpenDialogOptions&) {
  return firstPath(takeDialogAnswer());
}

std::vector<std::string> HeadlessShellContext::openMultipleFilesDialog(const OpenDialogOptions&) {
  const nlohmann::json answer = takeDialogAnswer();
  std::vector<std::string> paths;
  if (answer.is_string()) {
    if (!answer.get<std::string>().empty()) paths.push_back(answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& path : answer) paths.push_back(path.get<std::string>());
  }
  return paths;
}

std::string HeadlessShellContext::openDirectoryDialog(const OpenDialogOptions&) {
  return firstPath(takeDialogAnswer());
}

std::string HeadlessShellContext::saveFileDialog(const OpenDialogOptions& options) {
  return runSaveChoice(
      options,
      {.choose = [this](const OpenDialogOptions&) { return firstPath(takeDialogAnswer()); },
       .exists = pathEntryExists,
       // Only a queued true replaces; no answer declines, as closing it would.
       .confirmReplace =
           [this](const std::string&) {
             const nlohmann::json answer = takeDialogAnswer();
             return answer.is_boolean() && answer.get<bool>();
           }});
}

void HeadlessShellContext::quit() {
  if (!beforeClose(app_) && onCloseAllowed_) onCloseAllowed_();
}

void HeadlessShellContext::openURL(std::string_view url) {
  (void)openExternalURL(url);  // nothing to report to: the back end asked, not the page
}

Status HeadlessShellContext::queueDialogAnswer(const nlohmann::json& answer) {
  bool valid = answer.is_null() || answer.is_string() || answer.is_boolean() || answer.is_object();
  if (answer.is_array()) {
    valid = true;
    for (const auto& item : answer) valid = valid && item.is_string();
  }
  if (!valid) {
    return fail("대화상자 응답은 경로, 경로 목록, 예/아니오, 설정 값 또는 null이어야 합니다");
  }
  std::lock_guard lock(answersMu_);
  answers_.push_back(answer);
  return ok();
}

void installServeTestHooks(BridgeServer& server, EventHub& hub, HeadlessShellContext& headless) {
  server.addTestHook("emit", [&hub](const nlohmann::json& args) -> Result<nlohmann::json> {
    if (args.empty() || args.size() > 2) return fail("인자는 [이름, 내용]이어야 합니다");
    auto name = binding::decodeArgument<std::string>(args[0], 0, "name");
    if (!name) return std::unexpected(name.error());
    hub.publish(*name, args.size() > 1 ? args[1] : nlohmann::json(nullptr));
    return nlohmann::json(nullptr);
  });
  server.addTestHook("print-delay",
                     [&headless](const nlohmann::json& args) -> Result<nlohmann::json> {
                       if (args.size() != 1) return fail("인자는 [밀리초]이어야 합니다");
                       auto ms = binding::decodeArgument<int>(args[0], 0, "ms");
                       if (!ms) return std::unexpected(ms.error());
                       headless.setPrintPreparationDelay(std::chrono::milliseconds(*ms));
                       return nlohmann::json(nullptr);
                     });
  server.addTestHook("dialog", [&headless](const nlohmann::json& args) -> Result<nlohmann::json> {
    if (args.size() != 1) return fail("인자는 [응답]이어야 합니다");
    if (auto st = headless.queueDialogAnswer(args[0]); !st) return std::unexpected(st.error());
    return nlohmann::json(nullptr);
  });
}

}  // namespace tarvex::shell
