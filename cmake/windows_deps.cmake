# Windows build: third-party libraries built from Debian's unpacked source packages (fetched by
# scripts/build-windows into KVARNLO_WINDOWS_DEPS) under the target names the Linux build gets
# from pkg-config and CMake packages, so the rest of the tree is the same on both systems.
set(KVARNLO_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "Unpacked Debian source packages for the Windows build")
set(deps "${KVARNLO_WINDOWS_DEPS}")
foreach(package imgui glfw3 utf8proc fribidi simdjson abseil cpp-httplib)
  if(NOT EXISTS "${deps}/${package}/src")
    message(FATAL_ERROR "${deps}/${package}/src is missing: run scripts/build-windows")
  endif()
endforeach()

enable_language(C)
enable_language(RC)
# Windows 10 API level; one static program with no DLL of the toolchain beside it.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)
add_link_options(-static)

find_package(Threads REQUIRED)

# Third-party code is not ours to fix: its own warnings stay quiet, ours stay on.
set(third_party_flags -w)

# Header-only nlohmann-json and tl-expected from their -dev packages, through a folder that holds
# only them, so no Linux header can be found on the Windows include path.
set(header_links "${CMAKE_BINARY_DIR}/header-links")
file(MAKE_DIRECTORY "${header_links}")
file(CREATE_LINK /usr/include/nlohmann "${header_links}/nlohmann" SYMBOLIC)
file(CREATE_LINK /usr/include/tl "${header_links}/tl" SYMBOLIC)
add_library(kvarnlo_win_headers INTERFACE)
target_include_directories(kvarnlo_win_headers SYSTEM INTERFACE "${header_links}")
add_library(nlohmann_json::nlohmann_json ALIAS kvarnlo_win_headers)
add_library(tl::expected ALIAS kvarnlo_win_headers)

# Subprojects built from source inherit this; it is put back after them.
get_directory_property(saved_compile_options COMPILE_OPTIONS)
add_compile_options(${third_party_flags})

# abseil: only the hash containers are used.
set(ABSL_PROPAGATE_CXX_STD ON)
set(ABSL_BUILD_TESTING OFF)
set(ABSL_ENABLE_INSTALL OFF)
set(BUILD_TESTING OFF)
add_subdirectory("${deps}/abseil/src" third_party/abseil EXCLUDE_FROM_ALL SYSTEM)

# GLFW picks its Win32 back end by itself.
set(GLFW_BUILD_EXAMPLES OFF)
set(GLFW_BUILD_TESTS OFF)
set(GLFW_BUILD_DOCS OFF)
set(GLFW_INSTALL OFF)
add_subdirectory("${deps}/glfw3/src" third_party/glfw EXCLUDE_FROM_ALL SYSTEM)
add_library(PkgConfig::GLFW ALIAS glfw)

add_library(OpenGL::GL INTERFACE IMPORTED)
set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)

# Dear ImGui with the GLFW and Direct3D 11 back ends.
set(imgui "${deps}/imgui/src")
add_library(kvarnlo_win_imgui STATIC
  ${imgui}/imgui.cpp ${imgui}/imgui_draw.cpp ${imgui}/imgui_tables.cpp ${imgui}/imgui_widgets.cpp
  ${imgui}/backends/imgui_impl_glfw.cpp ${imgui}/backends/imgui_impl_dx11.cpp
  ${imgui}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(kvarnlo_win_imgui SYSTEM PUBLIC ${imgui} ${imgui}/misc/cpp)
# gcc 12 reports a false -Wstringop-overflow in imgui_draw.cpp; -w covers it here only.
target_compile_options(kvarnlo_win_imgui PRIVATE ${third_party_flags})
# The DX11 back end compiles its two small shaders at start with d3dcompiler_47, part of Windows.
target_link_libraries(kvarnlo_win_imgui PUBLIC glfw d3d11 d3dcompiler)
add_library(PkgConfig::IMGUI ALIAS kvarnlo_win_imgui)

# utf8proc: without UTF8PROC_STATIC its header marks every function dllimport.
add_library(kvarnlo_win_utf8proc STATIC "${deps}/utf8proc/src/utf8proc.c")
target_include_directories(kvarnlo_win_utf8proc SYSTEM PUBLIC "${deps}/utf8proc/src")
target_compile_definitions(kvarnlo_win_utf8proc PUBLIC UTF8PROC_STATIC)
target_compile_options(kvarnlo_win_utf8proc PRIVATE ${third_party_flags})
add_library(PkgConfig::UTF8PROC ALIAS kvarnlo_win_utf8proc)

# FriBidi: its tables come generated in the source package; only fribidi-config.h is made here,
# as its own build would. The string and memory functions are those of any C library.
set(fribidi "${deps}/fribidi/src/lib")
file(STRINGS "${deps}/fribidi/src/meson.build" fribidi_project REGEX "version: *'[0-9.]+'")
string(REGEX MATCH "([0-9]+)\\.([0-9]+)\\.([0-9]+)" FRIBIDI_VERSION "${fribidi_project}")
set(FRIBIDI_MAJOR_VERSION ${CMAKE_MATCH_1})
set(FRIBIDI_MINOR_VERSION ${CMAKE_MATCH_2})
set(FRIBIDI_MICRO_VERSION ${CMAKE_MATCH_3})
file(STRINGS "${deps}/fribidi/src/meson.build" fribidi_interface REGEX "^interface_version *=")
string(REGEX MATCH "[0-9]+" FRIBIDI_INTERFACE_VERSION "${fribidi_interface}")
set(PACKAGE fribidi)
set(PACKAGE_NAME "GNU FriBidi")
set(PACKAGE_BUGREPORT "")
set(SIZEOF_INT 4)
set(FRIBIDI_MSVC_BUILD_PLACEHOLDER "#undef FRIBIDI_BUILT_WITH_MSVC")
set(configure_input "fribidi-config.h, made by the Windows build")
configure_file("${fribidi}/fribidi-config.h.in" "${CMAKE_BINARY_DIR}/fribidi-config/fribidi-config.h"
               @ONLY)
add_library(kvarnlo_win_fribidi STATIC
  ${fribidi}/fribidi.c ${fribidi}/fribidi-arabic.c ${fribidi}/fribidi-bidi.c
  ${fribidi}/fribidi-bidi-types.c ${fribidi}/fribidi-brackets.c ${fribidi}/fribidi-char-sets.c
  ${fribidi}/fribidi-char-sets-cap-rtl.c ${fribidi}/fribidi-char-sets-cp1255.c
  ${fribidi}/fribidi-char-sets-cp1256.c ${fribidi}/fribidi-char-sets-iso8859-6.c
  ${fribidi}/fribidi-char-sets-iso8859-8.c ${fribidi}/fribidi-char-sets-utf8.c
  ${fribidi}/fribidi-deprecated.c ${fribidi}/fribidi-joining.c ${fribidi}/fribidi-joining-types.c
  ${fribidi}/fribidi-mirroring.c ${fribidi}/fribidi-run.c ${fribidi}/fribidi-shape.c)
target_include_directories(kvarnlo_win_fribidi SYSTEM PUBLIC
  ${fribidi} "${CMAKE_BINARY_DIR}/fribidi-config")
target_compile_definitions(kvarnlo_win_fribidi
  PUBLIC FRIBIDI_STATIC FRIBIDI_ENTRY=extern
  PRIVATE HAVE_STDLIB_H=1 HAVE_STRING_H=1 HAVE_MEMORY_H=1 HAVE_MEMSET=1 HAVE_MEMMOVE=1
          HAVE_STRDUP=1 HAVE_STRINGIZE=1)
target_compile_options(kvarnlo_win_fribidi PRIVATE ${third_party_flags})
add_library(PkgConfig::FRIBIDI ALIAS kvarnlo_win_fribidi)

# simdjson's amalgamated source picks its fastest kernel at run time.
add_library(kvarnlo_win_simdjson STATIC "${deps}/simdjson/src/singleheader/simdjson.cpp")
target_include_directories(kvarnlo_win_simdjson SYSTEM PUBLIC "${deps}/simdjson/src/singleheader")
target_compile_options(kvarnlo_win_simdjson PRIVATE ${third_party_flags})
add_library(simdjson::simdjson ALIAS kvarnlo_win_simdjson)

# cpp-httplib for the fake service: the full single header of the source package (the installed
# Linux header is the split one whose implementation is a Linux library).
add_library(kvarnlo_win_httplib INTERFACE)
target_include_directories(kvarnlo_win_httplib SYSTEM INTERFACE "${deps}/cpp-httplib/src")
target_link_libraries(kvarnlo_win_httplib INTERFACE ws2_32 crypt32)
add_library(PkgConfig::HTTPLIB ALIAS kvarnlo_win_httplib)

# GoogleTest from the sources the libgtest-dev package ships.
if(KVARNLO_BUILD_TESTS)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(/usr/src/googletest third_party/googletest EXCLUDE_FROM_ALL SYSTEM)  # GTest::gtest, GTest::gtest_main
endif()
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${saved_compile_options}")
