// What the server's handlers share: the access rules, the boards, the
// acquisitions, where recordings go, the simulated rig, what was set on
// the boards' outputs and the waveforms playing on them.
#pragma once

#include <memory>

#include "access.h"
#include "acquisition_table.h"
#include "board_outputs.h"
#include "board_registry.h"
#include "recording_files.h"
#include "sim_control.h"
#include "waveform_players.h"

namespace mirbax::tool::serve {

struct ServerContext {
  AccessPolicy policy;
  std::string staticDirectory;  // the page and its files
  std::unique_ptr<DataDirectory> data;
  BoardRegistry boards;
  AcquisitionTable acquisitions;
  SimulatedRig rig;
  BoardOutputs outputs;
  // After `outputs`: its players are joined before what they update goes.
  WaveformPlayers players;
};

}  // namespace mirbax::tool::serve
