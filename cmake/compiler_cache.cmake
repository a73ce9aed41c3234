# Compiles through ccache when it is installed and no launcher was chosen.
# Its base directory is this source tree, so that paths inside it are hashed
# relative to it: a second clone of the project (a CI checkout, a worktree)
# reuses what the first one compiled (the build folder is not hashed either:
# debug information then names the folder of the first compile).
# MIRBAX_COMPILER_CACHE=OFF turns it off.
option(MIRBAX_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(MIRBAX_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  find_program(MIRBAX_CCACHE ccache)
  if(MIRBAX_CCACHE)
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${MIRBAX_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  endif()
endif()
