# Keeps the layers of the sources apart, as allow-lists:
#
#   tools/, python/, setup/     use the library through its C API
#   library/adc, dac, dio       the families, over the core
#   library/core                the device table, links, transport; knows the
#                               families only through TFamilyState
#   platform/                   the backends
#   shared/                     code without device state below them all
#
# Every source folder has a rule naming what its files may include (folders
# end in "/", single headers are named in full); a file may always include
# the files of its own folder.  Each #include is resolved the way the build's
# include paths resolve it (the file's folder, then the roots below); one
# that resolves to no file of the tree is a system or generated header and
# is not judged.  Any other include a rule does not allow fails with its
# file:line and the rule, and so does a source folder that has no rule: a new
# arrow between folders is made on purpose, here.
#
# Run: cmake -DSOURCE_DIR=<checkout> -P check_layering.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layering: SOURCE_DIR is not set")
endif()

# Where an include path is looked up after the including file's own folder.
set(_roots . library/include library tools tests setup/src)
# The folders whose sources are checked.
set(_checked_folders library platform shared sim tools setup tests bench fuzz examples)

set(_public library/include/)
set(_shared shared/)
set(_families library/adc/ library/dac/ library/dio/)

# ---- the rules --------------------------------------------------------------
# allow(<folder> <allowed>...): what the sources of <folder> may include.
# allow_file(<file> <allowed>...): more for one file, on top of its folder's.
set(_rules "")
macro(allow folder)
  list(APPEND _rules ${folder})
  set(_allow_${folder} ${ARGN})
endmacro()
macro(allow_file file)
  set(_allow_file_${file} ${ARGN})
endmacro()

allow(library/include)
# The shared code: the public headers (the table of codes) and itself.
allow(shared ${_public})
# The core: the public headers, the shared code and the platform interface;
# never a family, never a backend.
allow(library/core ${_public} ${_shared} platform/platform.h)
# The families: the core (its transport is their only way to a board) and the
# shared code; no platform header, and no other family's but these.
allow(library/adc ${_public} ${_shared} library/core/)
allow(library/dac ${_public} ${_shared} library/core/)
allow(library/dio ${_public} ${_shared} library/core/)
# A DAC-through-stream board plays its waveform through the digital stream.
allow_file(library/dac/waveform.cpp library/dio/dio_stream.h)
allow_file(library/dac/load_process.cpp library/dio/dio_stream.h)

# The platform: its interface (the table of operations), the functions a
# backend implements (backend.h, which the library never includes), the
# public error codes, the shared code; each backend only itself, and the
# simulated backend the simulated boards.
allow(platform ${_public} platform/platform.h)
allow(platform/common platform/platform.h platform/backend.h)
allow(platform/libusb ${_public} ${_shared} platform/platform.h platform/backend.h)
allow(platform/win32 ${_public} ${_shared} platform/platform.h platform/backend.h)
allow(platform/sim ${_public} ${_shared} platform/platform.h platform/backend.h sim/)
# The simulated boards stand in for the hardware: nothing of the library nor
# of the platform, only the shared code.
allow(sim ${_public} ${_shared})

# The tool: the public headers, the shared code and its own folders.
allow(tools ${_public} ${_shared} tools/serve/ tools/fleet/)
allow(tools/serve ${_public} ${_shared} tools/)
allow(tools/fleet ${_public} ${_shared} tools/ tools/serve/)

allow(setup/src)
allow(setup/assets)
allow(examples/c ${_public})

# Tests, benchmarks and fuzzers look inside the layer they exercise; the
# shared code is below every layer, so all may use it.
allow(tests/common ${_public} ${_shared} library/core/device_table.h)
allow(tests/adc ${_public} ${_shared} tests/common/ library/core/device_table.h library/adc/)
allow(tests/core ${_public} ${_shared} tests/common/ library/core/ library/dac/dac_state.h
      library/dio/dio_state.h platform/platform.h)
allow(tests/dac ${_public} ${_shared} tests/common/ library/core/device_table.h
      library/core/result_codes.h library/dac/ library/dio/dio_stream.h)
allow(tests/dio ${_public} ${_shared} tests/common/ library/core/device_table.h
      library/core/result_codes.h library/dio/)
allow(tests/fleet tools/fleet/)
allow(tests/shared ${_shared})
allow(tests/install ${_public})
allow(tests/libusb ${_public} ${_shared} tests/common/temporary_directory.h
      library/core/capabilities.h library/core/cyusb_header.h library/core/transport.h
      platform/platform.h platform/backend.h platform/libusb/)
allow(tests/rig ${_public} ${_shared} tests/common/temporary_directory.h tests/common/test_bus.h
      sim/ tools/library_api.h)
allow(tests/robustness ${_public} ${_shared} tests/common/ library/core/device_table.h
      library/adc/ library/dac/dac_state.h library/dio/)
allow(tests/setup setup/src/)
allow(tests/sim ${_public} ${_shared} tests/common/ platform/platform.h platform/backend.h sim/)
allow(tests/tools ${_public} ${_shared} tools/)
allow(tests/waveform_play ${_public} ${_shared} tools/)
allow(tests/windows ${_public} ${_shared} platform/platform.h platform/backend.h
      platform/win32/)
allow(bench ${_public} ${_shared} library/core/ library/adc/ library/dac/ platform/platform.h
      tests/rig/ tools/)
allow(fuzz ${_public} ${_shared} library/core/firmware_text.h library/adc/cal_file.h
      library/dac/dac_calibration.h sim/ tools/serve/ setup/src/richtext.h)

# ---- the check --------------------------------------------------------------

# The rule folder of a file: the longest rule that holds its folder.
function(rule_of rel out)
  get_filename_component(_dir ${rel} DIRECTORY)
  set(_found "")
  foreach(_rule IN LISTS _rules)
    if(_dir STREQUAL _rule OR _dir MATCHES "^${_rule}/")
      string(LENGTH "${_rule}" _length)
      string(LENGTH "${_found}" _best)
      if(_length GREATER _best)
        set(_found ${_rule})
      endif()
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

# The tree's file an include names, as a path from SOURCE_DIR, or "".
function(resolve dir quote path out)
  set(_candidates ${_roots})
  if(quote STREQUAL "\"")
    list(PREPEND _candidates ${dir})
  endif()
  foreach(_root IN LISTS _candidates)
    set(_full ${SOURCE_DIR}/${_root}/${path})
    if(EXISTS ${_full} AND NOT IS_DIRECTORY ${_full})
      file(REAL_PATH ${_full} _full)
      file(REAL_PATH ${SOURCE_DIR} _source)
      file(RELATIVE_PATH _rel ${_source} ${_full})
      set(${out} ${_rel} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(allowed target dir allowed_list out)
  get_filename_component(_target_dir ${target} DIRECTORY)
  if(_target_dir STREQUAL dir)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(_entry IN LISTS allowed_list)
    if(_entry MATCHES "/$")
      string(FIND "${target}" "${_entry}" _at)
      if(_at EQUAL 0)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(target STREQUAL _entry)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(_violations "")
set(_checked 0)
foreach(_folder IN LISTS _checked_folders)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false
       ${SOURCE_DIR}/${_folder}/*.h ${SOURCE_DIR}/${_folder}/*.hpp
       ${SOURCE_DIR}/${_folder}/*.c ${SOURCE_DIR}/${_folder}/*.cpp)
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_file})
    math(EXPR _checked "${_checked} + 1")
    rule_of(${_rel} _rule)
    if(_rule STREQUAL "")
      list(APPEND _violations "${_rel}: its folder has no layering rule")
      continue()
    endif()
    set(_allowed ${_allow_${_rule}} ${_allow_file_${_rel}})
    get_filename_component(_dir ${_rel} DIRECTORY)
    # One list element per line (empty lines too), with what a CMake list
    # would read as structure taken out.
    file(READ ${_file} _content)
    string(REGEX REPLACE "[][;\\\\]" "_" _content "${_content}")
    string(REPLACE "\n" ";" _lines "${_content}")
    set(_number 0)
    foreach(_line IN LISTS _lines)
      math(EXPR _number "${_number} + 1")
      if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      resolve(${_dir} "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" _target)
      if(_target STREQUAL "")
        continue()
      endif()
      allowed(${_target} ${_dir} "${_allowed}" _ok)
      if(NOT _ok)
        list(JOIN _allowed " " _text)
        list(APPEND _violations
             "${_rel}:${_number}: includes ${_target}; ${_rule}/ may include only its own folder and: ${_text}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "Layering broken:\n  ${_text}")
endif()
message(STATUS "Layering kept (${_checked} sources checked)")
