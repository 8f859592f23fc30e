/*
 * Drives one simulated file drop from a JSON request to the lines printed for the smoke test. A
 * GLib timer asks the page every 250 ms whether its workspace has started; the first yes delivers
 * the paths through the window's drop layer, and the page's answer leads to a last question about
 * its tabs. The timer and the pending callbacks share one TestDrop through shared_ptr, and its two
 * flags keep questions from overlapping and the drop from happening twice.
 */
#include "shell/window_test_drop.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/dropped_uris.hpp"
#include "shell/gobject_unref.hpp"
#include "shell/window_file_drop.hpp"

namespace tarvex::shell {
namespace {

using Clock = std::chrono::steady_clock;

// The `?.` makes this false instead of an error while the page has no body yet.
constexpr const char* kWorkspaceStarted = "document.body?.dataset.workspace === 'started'";
// Returns JSON as text, so the C++ side only has to take a string. The Set lists a file once:
// three pages from one file give pages 3 and a single path.
constexpr const char* kTabsScript = R"js((() => {
  const store = window.__tarvex?.pageCore?.store;
  if (!store) return '[]';
  return JSON.stringify(store.tabList().map((tab) => ({
    pages: tab.items.length,
    files: [...new Set(tab.items.map((item) => item.originalFilePath || item.filePath))],
  })));
})())js";

// Flushes each line, because standard output into a pipe is normally block-buffered and the reader
// would otherwise wait for it.
void printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Holds its own reference to the view, so the view object outlives any callback that still has
// this state.
struct TestDrop {
  std::unique_ptr<WebKitWebView, GObjectUnref> view;
  double x = 0;
  double y = 0;
  std::vector<std::string> paths;
  Clock::time_point deadline;
  bool asking = false;  // a question to the page is on its way
  bool dropped = false;
};

using Answer = std::function<void(JSCValue* value)>;

// Evaluates a fixed script (no values are spliced into it); `answer` gets its value or null.
void evaluate(WebKitWebView* view, const char* script, Answer answer) {
  // The evaluation ends after this function has returned, so the answer moves to the heap; the
  // completion callback takes it back and frees it.
  auto box = std::make_unique<Answer>(std::move(answer));
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Answer> answered(static_cast<Answer*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*answered)(value);
        // The value is released right after the answer ran, so an answer must not keep the
        // pointer.
        if (value != nullptr) g_object_unref(value);
      },
      box.release());
}

void reportTabs(const std::shared_ptr<TestDrop>& drop) {
  evaluate(drop->view.get(), kTabsScript, [](JSCValue* value) {
    std::string text = "[]";
    if (value != nullptr && jsc_value_is_string(value)) {
      gchar* raw = jsc_value_to_string(value);
      text = raw;
      g_free(raw);
    }
    // Parses without exceptions; text that is not a JSON array prints no tab lines, but the
    // closing "done" line still comes.
    const auto tabs = nlohmann::json::parse(text, nullptr, false);
    if (tabs.is_array()) {
      for (const auto& tab : tabs) {
        printLine("tarvex: test drop tab: pages=" + tab.value("pages", nlohmann::json(0)).dump() +
                  " files=" + tab.value("files", nlohmann::json::array()).dump());
      }
    }
    printLine("tarvex: test drop done");
  });
}

// One step of the wait for the workspace; false once the hook is finished with its timer.
bool step(const std::shared_ptr<TestDrop>& drop) {
  if (drop->dropped) return false;
  // The previous question is still open, so this tick only keeps the timer running.
  if (drop->asking) return true;
  if (Clock::now() > drop->deadline) {
    printLine("tarvex: test drop: no workspace");
    return false;
  }
  drop->asking = true;
  evaluate(drop->view.get(), kWorkspaceStarted, [drop](JSCValue* value) {
    drop->asking = false;
    // A null or false value leaves `dropped` unset, and with `asking` already cleared the next
    // tick asks again.
    if (drop->dropped || value == nullptr || !jsc_value_to_boolean(value)) return;
    // Set before the delivery, so the next tick ends the timer while the delivery waits for its
    // answer.
    drop->dropped = true;
    deliverFileDrop(drop->view.get(), drop->x, drop->y, uriListOf(drop->paths),
                    [drop](const std::string& answer) {
                      printLine("tarvex: test drop answered: " + answer);
                      reportTabs(drop);
                    });
  });
  return true;
}

}  // namespace

void startTestFileDrop(WebKitWebView* view, std::string_view request,
                       std::chrono::seconds patience) {
  const auto parsed = nlohmann::json::parse(request, nullptr, false);
  // A failed parse yields a discarded value, which is no object; that test must come first because
  // value() throws on anything but an object.
  if (!parsed.is_object() || !parsed.value("paths", nlohmann::json()).is_array()) {
    std::fprintf(stderr, "tarvex: the test drop request is not {\"x\", \"y\", \"paths\"}\n");
    return;
  }
  auto drop = std::make_shared<TestDrop>();
  drop->view.reset(static_cast<WebKitWebView*>(g_object_ref(view)));
  drop->x = parsed.value("x", 0.0);
  drop->y = parsed.value("y", 0.0);
  for (const auto& path : parsed["paths"]) {
    if (path.is_string()) drop->paths.push_back(path.get<std::string>());
  }
  drop->deadline = Clock::now() + patience;
  // GLib carries a single pointer, so the shared_ptr itself is boxed on the heap. The destroy
  // callback frees the box once the timer is removed; callbacks still pending hold their own
  // copies.
  auto box = std::make_unique<std::shared_ptr<TestDrop>>(std::move(drop));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) -> gboolean {
        return step(*static_cast<std::shared_ptr<TestDrop>*>(data)) ? G_SOURCE_CONTINUE
                                                                    : G_SOURCE_REMOVE;
      },
      box.release(),
      [](gpointer data) {
        std::unique_ptr<std::shared_ptr<TestDrop>>(static_cast<std::shared_ptr<TestDrop>*>(data));
      });
}

}  // namespace tarvex::shell
