/*
 * Installs, for the lifetime of a StopSignals object, one handler for SIGINT, SIGTERM and SIGHUP
 * that records the first of them in a file-level flag. SIGXFSZ and SIGPIPE are ignored meanwhile.
 * The destructor puts back every saved disposition.
 */
#include "stop_signals.h"

#include <csignal>

namespace mirbax::tool {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one flag a signal handler may set; written by the handler only.
volatile std::sig_atomic_t received = 0;

extern "C" void OnStopSignal(int signal) {
  // Only the first signal is kept; later ones leave it as it is.
  if (received == 0) received = signal;
}

}  // namespace

StopSignals::StopSignals() {
  // Cleared so that a signal seen under an earlier StopSignals does not carry over.
  received = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &previous_[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSize_);
  sigaction(SIGPIPE, &ignore, &previousPipe_);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
  sigaction(SIGXFSZ, &previousFileSize_, nullptr);
  sigaction(SIGPIPE, &previousPipe_, nullptr);
}

int StopSignals::Received() { return received; }

const char *SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace mirbax::tool
