# The C API reference: Doxygen over the public headers (make docs, or
# cmake --build build --target docs), HTML in build/docs/html.  Warnings are
# errors, so an exported function, parameter, type or constant left without
# documentation fails the target, and the test api_reference (tests/).
find_program(MIRBAX_DOXYGEN doxygen)

# Writes a Doxyfile for an output folder from docs/Doxyfile.in.
function(mirbax_doxyfile output_dir)
  set(MIRBAX_DOCS_OUTPUT ${output_dir})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${output_dir}/Doxyfile @ONLY)
endfunction()

mirbax_doxyfile(${PROJECT_BINARY_DIR}/docs)
if(MIRBAX_DOXYGEN)
  add_custom_target(docs
    COMMAND ${MIRBAX_DOXYGEN} Doxyfile
    COMMAND ${CMAKE_COMMAND} -E echo "API reference: ${PROJECT_BINARY_DIR}/docs/html/index.html"
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs
    COMMENT "Doxygen: the C API reference"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "doxygen not found: run scripts/install-deps.sh, then cmake again"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
