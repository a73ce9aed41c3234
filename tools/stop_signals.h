// The signals that end a recording in an orderly way: SIGINT (Ctrl-C),
// SIGTERM (kill, timeout, systemd) and SIGHUP (the terminal went away) all
// ask the run to stop, so the file is completed and described.  SIGXFSZ is
// ignored: a file that reaches the size limit fails its write (EFBIG), which
// the run reports, instead of killing the process mid-row; so is SIGPIPE: a
// reader that goes away (`| head -c 10`) fails the write (EPIPE), and the
// run ends as after any failed write, its board's block given back.
#pragma once

#include <csignal>

namespace mirbax::tool {

// Installs the handlers; the previous dispositions come back on destruction.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // The signal that asked the run to stop, or 0.
  static int Received();

 private:
  struct sigaction previous_[3] = {};
  struct sigaction previousFileSize_ = {};
  struct sigaction previousPipe_ = {};
};

// "SIGINT", "SIGTERM", "SIGHUP".
const char *SignalName(int signal);

}  // namespace mirbax::tool
