# Unity builds: a target's sources compiled a batch at a time, as one
# translation unit each.  The simulator's models and the tool include the
# same heavy headers (nlohmann-json, the C++ library) in nearly every
# source; in a batch they are parsed and their templates instantiated once.
# That roughly halves the time to build the tool and the simulated boards
# from nothing on two cores (make demo).  Sources of such a target keep
# their file-local names distinct across the target, since a batch shares
# one anonymous namespace.  MIRBAX_UNITY_BUILD=OFF compiles each source
# alone (to find such a clash, or for a faster edit-compile loop).
option(MIRBAX_UNITY_BUILD "Compile the library, the simulator and the tool in batches of sources" ON)

function(mirbax_unity_build target)
  if(MIRBAX_UNITY_BUILD AND NOT WIN32)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
