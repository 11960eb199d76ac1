# Installation and the Debian package of the shipped program.
#
#   cmake --install build --prefix /usr        the program, its read-aloud helper, desktop entry,
#                                              AppStream data, icon, MIME type, manual page,
#                                              copyright and changelog
#   (cd build && cpack)                        build/lumid_0.1.2_amd64.deb
#
# Only the shipped program is installed: never the lumid-e2e test build (it
# answers WebDriver and uses a loopback update server), nor the tests.
include(GNUInstallDirs)
# Folders 0755 and control files 0644 whatever the builder's umask: Debian's.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
# The file type of content updates saved as files (*.lumid).
install(FILES "${LUMID_PACKAGING_DIR}/${LUMID_APP_ID}.mime.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages"
  RENAME "${LUMID_APP_ID}.xml")

# Maintainer of the Debian package and signer of its changelog: "Name <address>".
set(LUMID_PACKAGE_MAINTAINER "The Lumid developers <developers@lumid-skills.org>" CACHE STRING
  "Maintainer field of the Debian package (Name <address>)")
# Build folders configured before carry the old placeholder, which no
# address checker accepts: they move to the default.
if(LUMID_PACKAGE_MAINTAINER STREQUAL "Lumid team <lumid@localhost>")
  set(LUMID_PACKAGE_MAINTAINER "The Lumid developers <developers@lumid-skills.org>" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)" FORCE)
endif()
if(NOT LUMID_PACKAGE_MAINTAINER MATCHES "^[^<>@]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "LUMID_PACKAGE_MAINTAINER must read \"Name <address@domain>\", not \"${LUMID_PACKAGE_MAINTAINER}\"")
endif()

# The manual page and the changelog go in compressed the way Debian wants
# (gzip -9n: no name, no time stamp, so that builds are reproducible); the
# copyright file lists every part of the program with its licence.
set(LUMID_DOC_BUILD_DIR "${CMAKE_BINARY_DIR}/packaging")
configure_file("${LUMID_PACKAGING_DIR}/changelog.in" "${LUMID_DOC_BUILD_DIR}/changelog" @ONLY)
add_custom_command(
  OUTPUT "${LUMID_DOC_BUILD_DIR}/changelog.gz" "${LUMID_DOC_BUILD_DIR}/lumid.1.gz"
  COMMAND gzip -9nc "${LUMID_DOC_BUILD_DIR}/changelog" > "${LUMID_DOC_BUILD_DIR}/changelog.gz"
  COMMAND gzip -9nc "${LUMID_PACKAGING_DIR}/lumid.1" > "${LUMID_DOC_BUILD_DIR}/lumid.1.gz"
  DEPENDS "${LUMID_DOC_BUILD_DIR}/changelog" "${LUMID_PACKAGING_DIR}/lumid.1"
  COMMENT "Compressing the changelog and the manual page")
add_custom_target(lumid_package_docs ALL
  DEPENDS "${LUMID_DOC_BUILD_DIR}/changelog.gz" "${LUMID_DOC_BUILD_DIR}/lumid.1.gz")
install(FILES "${LUMID_DOC_BUILD_DIR}/lumid.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${LUMID_PACKAGING_DIR}/copyright" "${LUMID_DOC_BUILD_DIR}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# ---- Debian package ----
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumid")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Lumid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "لوميد · رحلة المهارات — تطبيق تعليمي خيري مجاني، صدقة جارية عن روح الوالدين")
# Lines of at most 80 characters (Debian's limit for the extended description).
set(CPACK_PACKAGE_DESCRIPTION
  "A free, charitable, offline-first Arabic learning application for children,
teens and adults: seven skill sections with stages to read and hear, quizzes,
a volunteering log, points, levels and a certificate.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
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
