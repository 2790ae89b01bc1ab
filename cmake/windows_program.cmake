# kvarnlo.exe: a GUI-subsystem program with a per-monitor DPI manifest, its icon and version
# resource, and the release zip.

# Windows writes a version as four numbers; the project's missing parts count as 0.
set(version_parts ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND version_parts 0)
  else()
    list(APPEND version_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(REPLACE ";" "," KVARNLO_VERSION_COMMAS "${version_parts}")
string(REPLACE ";" "." KVARNLO_VERSION_QUAD "${version_parts}")
set(KVARNLO_COPYRIGHT "© 2026 ${KVARNLO_DEVELOPERS}")
set(KVARNLO_ICO "${PROJECT_SOURCE_DIR}/packaging/icons/kvarnlo.ico")
set(KVARNLO_MANIFEST "${CMAKE_BINARY_DIR}/windows/kvarnlo.exe.manifest")
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/kvarnlo.exe.manifest.in
  ${KVARNLO_MANIFEST} @ONLY)
set(resources "${CMAKE_BINARY_DIR}/windows/kvarnlo.rc")
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/kvarnlo.rc.in ${resources} @ONLY)
# windres reads the manifest and the icon itself; a change to either must rebuild the resources.
set_property(SOURCE ${resources} APPEND PROPERTY OBJECT_DEPENDS ${KVARNLO_MANIFEST} ${KVARNLO_ICO})

target_sources(kvarnlo PRIVATE ${resources})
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
  add_executable(kvarnlo_smoke ${PROJECT_SOURCE_DIR}/src/main.cpp ${resources})
  target_compile_definitions(kvarnlo_smoke PRIVATE KVARNLO_JOBSEARCH_URL="${fake}"
    KVARNLO_TAXONOMY_URL="${fake}" KVARNLO_PLATSBANKEN_URL="${fake}")
  target_link_libraries(kvarnlo_smoke PRIVATE kvarnlo_ui kvarnlo_warnings)
  target_link_options(kvarnlo_smoke PRIVATE -mwindows)
  set_target_properties(kvarnlo_smoke PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# The per-user installer (NSIS, packaging/windows/kvarnlo.nsi): the program, the README and the
# licences, as in the zip. makensis is a build tool of the host.
find_program(KVARNLO_MAKENSIS makensis REQUIRED)
set(nsis_script "${PROJECT_SOURCE_DIR}/packaging/windows/kvarnlo.nsi")
set(installer_licences "${CMAKE_BINARY_DIR}/windows/LICENSES.txt")
add_custom_command(OUTPUT "${installer_licences}"
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${installer_licences}" "-DENTRIES=${CMAKE_BINARY_DIR}/licences.txt"
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_licences.cmake
  DEPENDS "${CMAKE_BINARY_DIR}/licences.txt" ${PROJECT_SOURCE_DIR}/cmake/windows_licences.cmake
  VERBATIM)

# Adds the command that builds installer OUTFILE of VERSION (four numbers in QUAD) around PROGRAM,
# made by target MAKER; further arguments go to makensis.
function(kvarnlo_add_installer outfile version quad program maker)
  add_custom_command(OUTPUT "${outfile}"
    COMMAND ${KVARNLO_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${ARGN} "-DVERSION=${version}" "-DVERSION_QUAD=${quad}"
            "-DDEVELOPERS=${KVARNLO_DEVELOPERS}" "-DPROGRAM=${program}"
            "-DREADME=${PROJECT_SOURCE_DIR}/README.md" "-DLICENSES=${installer_licences}"
            "-DICON=${KVARNLO_ICO}" "-DOUTFILE=${outfile}" "${nsis_script}"
    DEPENDS "${nsis_script}" "${program}" ${maker} "${installer_licences}" "${PROJECT_SOURCE_DIR}/README.md"
            "${KVARNLO_ICO}"
    VERBATIM)
endfunction()

set(installer "${CMAKE_BINARY_DIR}/kvarnlo-${PROJECT_VERSION}-windows-x64-setup.exe")
kvarnlo_add_installer("${installer}" "${PROJECT_VERSION}" "${KVARNLO_VERSION_QUAD}"
  "$<TARGET_FILE:kvarnlo>" kvarnlo)
add_custom_target(kvarnlo_windows_installer DEPENDS "${installer}")

# The installer tests' two builds around the smoke program (which talks only to the loopback fake
# service): one of the project's version, and one of a lower version whose program differs by a
# few bytes after its end (Windows' loader ignores them), so that an update visibly replaces it.
if(KVARNLO_BUILD_TESTS)
  set(older "${CMAKE_BINARY_DIR}/tests/installer/older/kvarnlo.exe")
  add_custom_command(OUTPUT "${older}"
    COMMAND ${CMAKE_COMMAND} "-DIN=$<TARGET_FILE:kvarnlo_smoke>" "-DOUT=${older}"
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_older_build.cmake
    DEPENDS kvarnlo_smoke ${PROJECT_SOURCE_DIR}/cmake/windows_older_build.cmake
    VERBATIM)
  kvarnlo_add_installer("${CMAKE_BINARY_DIR}/tests/installer/kvarnlo-test-setup.exe"
    "${PROJECT_VERSION}" "${KVARNLO_VERSION_QUAD}" "$<TARGET_FILE:kvarnlo_smoke>" kvarnlo_smoke
    -DRECORD_APP_ID)
  kvarnlo_add_installer("${CMAKE_BINARY_DIR}/tests/installer/kvarnlo-older-setup.exe"
    "0.9" "0.9.0.0" "${older}" kvarnlo_smoke -DRECORD_APP_ID)
  add_custom_target(kvarnlo_test_installers ALL
    DEPENDS "${CMAKE_BINARY_DIR}/tests/installer/kvarnlo-test-setup.exe"
            "${CMAKE_BINARY_DIR}/tests/installer/kvarnlo-older-setup.exe" kvarnlo_smoke)
endif()
