/*
 * Builds the attributes, file actions and argument vector for posix_spawn, starts the child with
 * our environment, and returns its pid. SpawnSetup frees the two spawn objects on success and
 * failure alike; a detached thread may then collect the exit status.
 */
#include "base/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// POSIX leaves declaring this variable to the program.
extern char** environ;

namespace tarvex {

namespace {

// posix_spawn's attribute and file-action objects, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A copy would make two destructors destroy the same spawn objects.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace

Result<pid_t> spawnDetached(const SpawnRequest& request) {
  SpawnSetup setup;
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  // The empty set means the child starts with no signal blocked, whatever the calling thread
  // blocks.
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  // SIGPIPE is ignored here; an ignored disposition survives exec, a child expects the default.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (!request.workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.workDir.c_str());
  }
  // Our standard output carries the lines tests and scripts wait for; a child's chatter stays
  // out of it.
  if (request.output != SpawnOutput::inherit) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (request.output == SpawnOutput::quietAll) {
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  // argv needs writable char pointers, so the const request is copied; both copies must stay alive
  // and unchanged until the spawn call returns.
  std::string program = request.program;
  std::vector<std::string> owned = request.args;
  std::vector<char*> argv;
  argv.reserve(owned.size() + 2);
  argv.push_back(program.data());
  for (std::string& arg : owned) argv.push_back(arg.data());
  // The null pointer marks the end of argv; with the program name it accounts for the two extra
  // slots reserved.
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = request.searchPath ? posix_spawnp(&pid, program.c_str(), &setup.actions,
                                                   &setup.attributes, argv.data(), environ)
                                    : posix_spawn(&pid, program.c_str(), &setup.actions,
                                                  &setup.attributes, argv.data(), environ);
  // posix_spawn returns its error number rather than setting errno, so rc is what gets translated.
  if (rc != 0) return fail(ErrorKind::failed, std::strerror(rc));
  if (request.reapInBackground) {
    // pid is captured by value because the thread outlives this call. Once it has reaped the
    // child, the returned pid may no longer name it.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return pid;
}

}  // namespace tarvex
