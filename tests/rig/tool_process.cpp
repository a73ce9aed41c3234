/*
 * Runs the mirbax tool as a child process with the given arguments and exactly the given
 * environment, collecting its standard output and error through one pipe. The argument and
 * environment pointer arrays are built before fork, then the child redirects both streams into the
 * pipe and execs, while the parent reads until end of file and then reaps the child for its exit
 * code.
 */
#include "rig/tool_process.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirbax::rig {

namespace {

// The pointers point into `texts`' buffers, so `texts` must outlive them unchanged; the trailing
// null ends the array for execve.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (std::string &text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ToolRun RunTool(const ToolOptions &options) {
  std::vector<std::string> arguments{MIRBAX_TOOL_PATH};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = options.environment;
  // Everything the child needs is made before fork: the parent has threads.
  std::vector<char *> argv = Pointers(arguments);
  std::vector<char *> envp = Pointers(environment);
  int pipeEnds[2];
  ToolRun run;
  // If the pipe fails, the result keeps exit code -1 and empty output.
  if (pipe(pipeEnds) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (options.withoutPermissionOverride && geteuid() == 0) {
      // Out of the bounding set, so that the program run gets neither.
      prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    execve(argv[0], argv.data(), envp.data());
    // 127 marks an execve that failed.
    _exit(127);
  }
  // The parent's write end must be closed, or read never sees end of file.
  close(pipeEnds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, std::size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  // If fork failed, or the child ended by a signal, exitCode stays -1.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace mirbax::rig
