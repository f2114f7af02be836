# Installation extras and the Debian package.
#
#   cmake --build build && (cd build && cpack -G DEB)
#
# makes orlinex_<version>_amd64.deb from the build tree. The version is the
# one in the top-level project() call; nothing here repeats it.

# Without the window there is no program to ship.
if(NOT TARGET orlinex)
  return()
endif()

include(GNUInstallDirs)

set(ORLINEX_HOMEPAGE "https://orlinex.com" CACHE STRING "Home page named by the package and its AppStream metadata")
set(ORLINEX_PACKAGE_MAINTAINER "Orlinex <support@orlinex.com>" CACHE STRING "Maintainer field of the Debian package")

# The AppStream metadata names the release this build makes. Its date is the
# day of the configure run, or the day of SOURCE_DATE_EPOCH when that is set,
# so a reproducible build gets the same file twice.
string(TIMESTAMP ORLINEX_RELEASE_DATE "%Y-%m-%d" UTC)
set(ORLINEX_METAINFO ${CMAKE_BINARY_DIR}/packaging/${ORLINEX_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${ORLINEX_APP_ID}.metainfo.xml.in ${ORLINEX_METAINFO} @ONLY)
install(FILES ${ORLINEX_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlinex)
set(CPACK_PACKAGE_VENDOR Orlinex)
set(CPACK_PACKAGE_CONTACT "${ORLINEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orlinex 桌面端（本地免费压缩）")
set(CPACK_PACKAGE_DESCRIPTION
  "Orlinex compresses PNG, JPEG, GIF and WebP pictures into WebP files on your
own computer, lossy at a quality from 1 to 100 or lossless, and keeps a
history of every compression. Signed in to the Orlinex cloud with an e-mail
login code, you can also upload an image and keep its public link.")
# The program is what users run, not something to debug from the package.
set(CPACK_STRIP_FILES ON)
# Folders made by the package must be 0755 like every other folder under /usr,
# whatever the umask of the machine that builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORLINEX_HOMEPAGE}")
# The shared libraries come from what the program really links (dpkg-shlibdeps),
# so a new library in the build shows up in Depends by itself. What the program
# only uses at run time is named here: the web process draws the Chinese
# interface with this font, and the keyring daemon keeps the session token.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

include(CPack)
