# kvarnlo.exe: a GUI-subsystem program with a per-monitor DPI manifest, and the release zip.
target_sources(kvarnlo PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/windows/kvarnlo.rc)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/platform/windows/kvarnlo.rc APPEND PROPERTY
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/windows/kvarnlo.exe.manifest)
target_link_options(kvarnlo PRIVATE -mwindows)

# The zip holds the program, the README and the licence of everything linked into it, taken from
# the unpacked sources and the installed packages' copyright files at build time.
set(zip_name "kvarnlo-${PROJECT_VERSION}-windows-x64")
set(stage "${CMAKE_BINARY_DIR}/${zip_name}")
set(licences
  "Dear ImGui=${KVARNLO_WINDOWS_DEPS}/imgui/src/LICENSE.txt"
  "GLFW=${KVARNLO_WINDOWS_DEPS}/glfw3/src/LICENSE.md"
  "utf8proc=${KVARNLO_WINDOWS_DEPS}/utf8proc/src/LICENSE.md"
  "simdjson=${KVARNLO_WINDOWS_DEPS}/simdjson/src/LICENSE"
  "Abseil=${KVARNLO_WINDOWS_DEPS}/abseil/src/LICENSE"
  "nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright"
  "tl-expected=/usr/share/doc/libexpected-dev/copyright"
  "DejaVu fonts=/usr/share/doc/fonts-dejavu-core/copyright"
  "mingw-w64 runtime and winpthreads=/usr/share/doc/mingw-w64-common/copyright"
  "GCC runtime libraries (libstdc++, libgcc)=/usr/share/doc/gcc-mingw-w64-base/copyright")
string(REPLACE ";" "\n" licence_lines "${licences}")
file(WRITE "${CMAKE_BINARY_DIR}/licences.txt" "${licence_lines}\n")
add_custom_target(kvarnlo_windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}" "${CMAKE_BINARY_DIR}/${zip_name}.zip"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}"
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kvarnlo> "${PROJECT_SOURCE_DIR}/README.md" "${stage}"
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${stage}/LICENSES.txt" "-DENTRIES=${CMAKE_BINARY_DIR}/licences.txt"
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_licences.cmake
  COMMAND ${CMAKE_COMMAND} -E chdir "${CMAKE_BINARY_DIR}"
          ${CMAKE_COMMAND} -E tar cf "${zip_name}.zip" --format=zip "${zip_name}"
  DEPENDS kvarnlo
  VERBATIM)

# The smoke run's copy of the program, talking to the fake service on a fixed loopback port.
if(KVARNLO_BUILD_TESTS)
  set(KVARNLO_SMOKE_PORT 18765 CACHE STRING "Loopback port of the Windows smoke run's fake service")
  set(fake "http://127.0.0.1:${KVARNLO_SMOKE_PORT}")
  add_executable(kvarnlo_smoke ${PROJECT_SOURCE_DIR}/src/main.cpp
                               ${PROJECT_SOURCE_DIR}/src/platform/windows/kvarnlo.rc)
  target_compile_definitions(kvarnlo_smoke PRIVATE KVARNLO_JOBSEARCH_URL="${fake}"
    KVARNLO_TAXONOMY_URL="${fake}" KVARNLO_PLATSBANKEN_URL="${fake}")
  target_link_libraries(kvarnlo_smoke PRIVATE kvarnlo_ui kvarnlo_warnings)
  target_link_options(kvarnlo_smoke PRIVATE -mwindows)
  set_target_properties(kvarnlo_smoke PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
