# The Windows side of the platform layer: known folders, WinHTTP, the notification area, the shell,
# the registry's Run key, screen readers (UI Automation, loaded at run time, and MSAA).
add_library(kvarnlo_platform STATIC
  src/platform/paths.cpp
  src/platform/windows/paths.cpp
  src/platform/windows/atomic_file.cpp
  src/platform/windows/clock.cpp
  src/platform/windows/notify.cpp
  src/platform/windows/open_url.cpp
  src/platform/windows/http_transport_winhttp.cpp
  src/platform/windows/http_redirect.cpp
  src/platform/windows/wide.cpp
  src/platform/windows/memory.cpp
  src/platform/windows/message_window.cpp
  src/platform/windows/accessibility.cpp
  src/platform/windows/accessibility_uia.cpp
  src/platform/windows/accessibility_msaa.cpp
  src/platform/windows/single_instance.cpp
  src/platform/windows/autostart.cpp
  src/platform/windows/documents.cpp
)
target_include_directories(kvarnlo_platform PUBLIC src)
target_link_libraries(kvarnlo_platform
  PUBLIC tl::expected Threads::Threads kvarnlo_texts
  PRIVATE kvarnlo_warnings winhttp shell32 ole32 oleaut32 oleacc comctl32 uuid user32 advapi32)
