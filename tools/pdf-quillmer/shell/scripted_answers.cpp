/*
 * Answers dialogs from a first-in, first-out queue of JSON values. The "dialog" hook fills it
 * through queue, which checks the shape, and each dialog method takes the oldest value and reads
 * it in its own way, treating a shape it does not expect as cancelled or declined. Answers are not
 * tied to a kind of dialog, so they must be queued in the order in which the dialogs will ask.
 */
#include "shell/scripted_answers.hpp"

#include "core/operation_table.hpp"
#include "shell/save_choice.hpp"

namespace tarvex::shell {

Status ScriptedAnswers::queue(const nlohmann::json& answer) {
  bool valid = answer.is_null() || answer.is_string() || answer.is_boolean() || answer.is_object();
  if (answer.is_array()) {
    valid = true;
    // One item that is no string refuses the whole list, as in ["/a", 3]; the readers below rely
    // on this when they convert items unchecked. An empty list passes and reads as cancelled.
    for (const auto& item : answer) valid = valid && item.is_string();
  }
  if (!valid) {
    return fail(ErrorKind::invalidArgument,
                "대화상자 응답은 경로, 경로 목록, 예/아니오, 설정 값 또는 null이어야 합니다");
  }
  std::lock_guard lock(mu_);
  answers_.push_back(answer);
  return ok();
}

nlohmann::json ScriptedAnswers::take() {
  std::lock_guard lock(mu_);
  // An empty queue and a queued null look the same to the caller.
  if (answers_.empty()) return nullptr;
  nlohmann::json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string ScriptedAnswers::firstPath(const nlohmann::json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  // The rest of the list is dropped, not kept for the next dialog.
  if (answer.is_array() && !answer.empty()) return answer.front().get<std::string>();
  return {};
}

std::vector<std::string> ScriptedAnswers::openFiles() {
  const nlohmann::json answer = take();
  std::vector<std::string> paths;
  if (answer.is_string()) {
    if (!answer.get<std::string>().empty()) paths.push_back(answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& path : answer) paths.push_back(path.get<std::string>());
  }
  return paths;
}

// One save may take several answers: a path per opening of the chooser, and one more whenever the
// completed name differs and exists. Anything but a boolean true declines, and is used up.
std::string ScriptedAnswers::saveFile(const OpenDialogOptions& options) {
  return runSaveChoice(options,
                       {.choose = [this](const OpenDialogOptions&) { return firstPath(take()); },
                        .exists = pathEntryExists,
                        .confirmReplace =
                            [this](const std::string&) {
                              const nlohmann::json answer = take();
                              return answer.is_boolean() && answer.get<bool>();
                            }});
}

// The hooks keep references to the hub and the answers, so both must outlive the hooks' use by the
// server.
void installTestHooks(BridgeServer& server, EventHub& hub, ScriptedAnswers& answers) {
  server.addTestHook("emit", [&hub](const nlohmann::json& args) -> Result<nlohmann::json> {
    if (args.empty() || args.size() > 2)
      return fail(ErrorKind::invalidArgument, "인자는 [이름, 내용]이어야 합니다");
    auto name = binding::decodeArgument<std::string>(args[0], 0, "name");
    if (!name) return std::unexpected(name.error());
    hub.publish(*name, args.size() > 1 ? args[1] : nlohmann::json(nullptr));
    return nlohmann::json(nullptr);
  });
  server.addTestHook("dialog", [&answers](const nlohmann::json& args) -> Result<nlohmann::json> {
    // The answer is wrapped in the argument list: two paths are sent as [["/a", "/b"]], while
    // ["/a", "/b"] counts as two arguments and is refused.
    if (args.size() != 1) return fail(ErrorKind::invalidArgument, "인자는 [응답]이어야 합니다");
    if (auto st = answers.queue(args[0]); !st) return std::unexpected(st.error());
    return nlohmann::json(nullptr);
  });
}

}  // namespace tarvex::shell
