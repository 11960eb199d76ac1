# Installation and the Debian package of the shipped program.
#
#   cmake --install build --prefix /usr        the program, its read-aloud helper, desktop entry,
#                                              AppStream data, icon
#   (cd build && cpack)                        build/lumid_0.1.2_amd64.deb
#
# Only the shipped program is installed: never the lumid-e2e test build (it
# answers WebDriver and uses a loopback update server), nor the tests.
include(GNUInstallDirs)

set(LUMID_APP_ID "com.lumid.skills")
set(LUMID_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")

install(TARGETS lumid RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${LUMID_PACKAGING_DIR}/${LUMID_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${LUMID_PACKAGING_DIR}/${LUMID_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The window icon is 256 x 256 pixels; the desktop entry names it by the identifier.
install(FILES "${LUMID_ICON_FILE}"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
  RENAME "${LUMID_APP_ID}.png")

# ---- Debian package ----
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumid")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Lumid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "لوميد · رحلة المهارات — تطبيق تعليمي خيري مجاني، صدقة جارية عن روح الوالدين")
set(CPACK_PACKAGE_DESCRIPTION
  "A free, charitable, offline-first Arabic learning application for children, teens and adults: seven skill sections with stages to read and hear, quizzes, a volunteering log, points, levels and a certificate.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(LUMID_PACKAGE_MAINTAINER "Lumid team <lumid@localhost>" CACHE STRING
  "Maintainer field of the Debian package (name <address>)")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMID_PACKAGE_MAINTAINER}")
# The shared libraries the program links (GTK 3, WebKitGTK 4.1, Brotli, the C++
# runtime) become the package's dependencies, found by dpkg-shlibdeps (dpkg-dev).
# dpkg-shlibdeps scans every program in the package, so the read-aloud helper
# (libexec/lumid/lumid-speak) brings libespeak-ng1 and the host GStreamer.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read-aloud also needs espeak-ng's voice data and the GStreamer elements it
# plays through (appsrc, audioconvert, audioresample; autoaudiosink), and an
# audio output for autoaudiosink to find.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-pulseaudio | gstreamer1.0-alsa")
include(CPack)
