// What the server's handlers share: the access rules, the boards, the
// acquisitions, where recordings go and the simulated rig.
#pragma once

#include <memory>

#include "access.h"
#include "acquisition_table.h"
#include "board_registry.h"
#include "recording_files.h"
#include "sim_control.h"

namespace mirbax::tool::serve {

struct ServerContext {
  AccessPolicy policy;
  std::string staticDirectory;  // the page and its files
  std::unique_ptr<DataDirectory> data;
  BoardRegistry boards;
  AcquisitionTable acquisitions;
  SimulatedRig rig;
};

}  // namespace mirbax::tool::serve
