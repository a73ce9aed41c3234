# Keeps check_layering.cmake from passing everything: each case copies an
# including file and the header it will name into a scratch tree, checks the
# copy as it is (it must pass), appends one include that crosses a layer and
# checks again: the check must fail and name that file:line.
#
# Run: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P check_layering_seeded.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "check_layering_seeded: SOURCE_DIR and WORK_DIR must be set")
endif()

set(_check ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake)
set(_failures "")

function(run_check tree out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${_check}
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${out_result} ${_result} PARENT_SCOPE)
  set(${out_text} "${_out}${_err}" PARENT_SCOPE)
endfunction()

# seed(<name> <including file> <include as written> <header it resolves to>)
function(seed name file written header)
  set(_tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${_tree})
  foreach(_part ${file} ${header})
    get_filename_component(_dir ${_part} DIRECTORY)
    file(COPY ${SOURCE_DIR}/${_part} DESTINATION ${_tree}/${_dir})
  endforeach()

  run_check(${_tree} _result _text)
  if(NOT _result EQUAL 0)
    list(APPEND _failures "${name}: the unseeded copy already fails:\n${_text}")
    set(_failures "${_failures}" PARENT_SCOPE)
    return()
  endif()

  file(READ ${_tree}/${file} _content)
  string(REGEX MATCHALL "\n" _newlines "${_content}")
  list(LENGTH _newlines _line)
  if(NOT _content MATCHES "\n$")
    file(APPEND ${_tree}/${file} "\n")
    math(EXPR _line "${_line} + 1")
  endif()
  math(EXPR _line "${_line} + 1")
  file(APPEND ${_tree}/${file} "#include \"${written}\"\n")

  run_check(${_tree} _result _text)
  set(_expected "${file}:${_line}: includes ${header}")
  if(_result EQUAL 0)
    list(APPEND _failures "${name}: the check passed a seeded breach:\n${_text}")
  else()
    string(FIND "${_text}" "${_expected}" _at)
    if(_at EQUAL -1)
      list(APPEND _failures "${name}: expected \"${_expected}\" in:\n${_text}")
    else()
      message(STATUS "${name}: refused (${_expected})")
    endif()
  endif()
  set(_failures "${_failures}" PARENT_SCOPE)
endfunction()

seed(backend_in_family library/dio/dio_io.cpp
     "platform/libusb/libusb_device.h" platform/libusb/libusb_device.h)
seed(family_in_family library/dac/waveform.cpp "adc/scan.h" library/adc/scan.h)
seed(core_in_tool tools/adc_block.cpp "core/transport.h" library/core/transport.h)
seed(simulated_backend_in_core library/core/transport.cpp
     "platform/sim/handle_table.h" platform/sim/handle_table.h)
seed(backend_functions_in_core library/core/link.cpp "platform/backend.h" platform/backend.h)
seed(family_header_in_tool tools/board_description.cpp "adc/adc_config.h"
     library/adc/adc_config.h)

if(_failures)
  list(JOIN _failures "\n" _text)
  message(FATAL_ERROR "The layering check missed seeded breaches:\n${_text}")
endif()
message(STATUS "Every seeded breach was refused")
