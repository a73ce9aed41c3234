# The rig's library: the emulated usbfs and the simulated boards it serves
# (tests/rig, bench/).  Defines mirbax_rig when umockdev is there.
if(TARGET mirbax_rig)
  return()
endif()
find_package(PkgConfig QUIET)  # its variables are per directory
pkg_check_modules(UMOCKDEV IMPORTED_TARGET GLOBAL umockdev-1.0)
find_library(UMOCKDEV_PRELOAD_LIBRARY NAMES umockdev-preload)
if(NOT UMOCKDEV_FOUND OR NOT UMOCKDEV_PRELOAD_LIBRARY)
  return()
endif()
set(_rig ${PROJECT_SOURCE_DIR}/tests/rig)
add_library(mirbax_rig STATIC ${_rig}/emulated_device.cpp ${_rig}/usbfs_rig.cpp
  $<TARGET_OBJECTS:mirbax_sim_models>)
target_include_directories(mirbax_rig PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/library/include)
# umockdev's preload library first of all, so that its open() and ioctl()
# come before the C library's and uevents reach libusb (as LD_PRELOAD would).
target_link_libraries(mirbax_rig PUBLIC
  "-Wl,--push-state,--no-as-needed" ${UMOCKDEV_PRELOAD_LIBRARY} "-Wl,--pop-state"
  PkgConfig::UMOCKDEV PkgConfig::LIBUSB Threads::Threads)
