# Keeps the layers of the sources apart:
#
#   tools/, python/, setup/     use the library through its C API
#   library/adc, dac, dio       the families, over the core
#   library/core                the device table, links, transport; knows the
#                               families only through TFamilyState
#   platform/                   the backends; platform/common below them all
#
# Every #include "..." of a layer's sources is matched against what the layer
# may not include.  Run: cmake -DSOURCE_DIR=<checkout> -P check_layering.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layering: SOURCE_DIR is not set")
endif()

set(_violations "")
set(_checked 0)

# check(<what> <glob of sources> <regex of forbidden include paths>)
function(check what pattern forbidden)
  file(GLOB_RECURSE _files ${SOURCE_DIR}/${pattern}.h ${SOURCE_DIR}/${pattern}.cpp)
  if(NOT _files)
    message(FATAL_ERROR "check_layering: no sources match ${pattern} (${what})")
  endif()
  list(LENGTH _files _count)
  math(EXPR _total "${_checked} + ${_count}")
  set(_checked ${_total} PARENT_SCOPE)
  foreach(_file IN LISTS _files)
    file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" _path "${_line}")
      if(_path MATCHES "${forbidden}")
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_file})
        list(APPEND _violations "${_rel}: ${what}: includes ${_path}")
      endif()
    endforeach()
  endforeach()
  set(_violations "${_violations}" PARENT_SCOPE)
endfunction()

check("the core includes no family header" "library/core/*"
      "^(library/)?(adc|dac|dio)/")
check("the library includes no tool, simulated board or setup header" "library/*"
      "^(tools|sim|setup)/|^serve/")
check("the platform includes no library header but the public ones" "platform/*"
      "^(library/)?(core|adc|dac|dio)/|^tools/")
check("platform/common is below every backend" "platform/common/*"
      "^platform/(libusb|sim|win32)/|^sim/|^libusb")
check("the simulated boards include no library internals" "sim/*"
      "^(library/)?(core|adc|dac|dio)/|^platform/(libusb|win32)/")

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "Layering broken:\n  ${_text}")
endif()
message(STATUS "Layering kept (${_checked} sources checked)")
