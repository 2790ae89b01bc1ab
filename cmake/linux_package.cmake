# Installing on a Linux desktop (program, menu entry, AppStream metadata) and the Debian package.
include(GNUInstallDirs)

set(KVARNLO_APP_ID "se.kvarnlo.Kvarnlo")

install(TARGETS kvarnlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/linux/${KVARNLO_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/${KVARNLO_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon in the hicolor theme under the application's id, which the desktop entry and the
# AppStream file name: the scalable source and the drawn sizes.
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES packaging/icons/kvarnlo.svg DESTINATION ${icons}/scalable/apps
  RENAME ${KVARNLO_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
  install(FILES packaging/icons/png/kvarnlo-${size}.png DESTINATION ${icons}/${size}x${size}/apps
    RENAME ${KVARNLO_APP_ID}.png)
endforeach()
# The embedded font's licence travels with the program.
install(FILES third_party_licenses/DejaVu-fonts-LICENSE.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvarnlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KVARNLO_PACKAGE_MAINTAINER "${KVARNLO_DEVELOPERS} <maintainers@kvarnlo.invalid>"
  CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${KVARNLO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch the newest job ads on Platsbanken")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "watch the newest job ads on Platsbanken
 Kvarnlo lists the newest job ads of Platsbanken, the public job board of
 Arbetsförmedlingen, for the Swedish municipalities you tick, merged and
 ordered newest first. It filters them by free text, city and favourites,
 opens an ad in the web browser and, while it runs, checks every 30 minutes
 for new ads and announces them with a desktop notification.
 .
 The interface is in Swedish.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Shared libraries come from dpkg-shlibdeps; xdg-open opens ads at run time; notifications
# need a desktop's notification service, and screen readers the accessibility bus, both of which
# the program does without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "notification-daemon")
set(CPACK_STRIP_FILES ON)
include(CPack)
