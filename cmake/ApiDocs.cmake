# The API reference from the comments of include/TAVRO.h (Doxygen from
# Debian): `cmake --build build --target api-docs` writes
# build/docs/api/html. Any Doxygen warning fails it; the ApiDocs test runs
# the same, so ./test.sh keeps the header's comments complete.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(TAVRO_API_DOCS_DIR ${PROJECT_BINARY_DIR}/docs/api)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)
  add_custom_target(api-docs
    COMMAND ${DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/docs/Doxyfile
    DEPENDS ${PROJECT_SOURCE_DIR}/include/TAVRO.h ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
    COMMENT "Making the API reference in ${TAVRO_API_DOCS_DIR}/html"
    VERBATIM)
else()
  message(STATUS "Doxygen not found: no api-docs target (sudo apt-get install doxygen)")
endif()
