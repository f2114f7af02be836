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

# The manual page, made from the program's own --help and --version by
# help2man, so that it never says something the program does not do. Debian
# keeps manual pages compressed.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
  set(ORLINEX_MAN ${CMAKE_BINARY_DIR}/packaging/orlinex.1)
  add_custom_command(
    OUTPUT ${ORLINEX_MAN}.gz
    # help2man writes the text as UTF-8 only when told the locale's encoding.
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HELP2MAN} --locale=C.UTF-8 --no-info
            --include=${PROJECT_SOURCE_DIR}/packaging/orlinex.h2m
            "--help-option=compress --help" "--version-option=compress --version"
            --output=${ORLINEX_MAN} $<TARGET_FILE:orlinex>
    COMMAND ${GZIP} -9nf ${ORLINEX_MAN}
    DEPENDS orlinex ${PROJECT_SOURCE_DIR}/packaging/orlinex.h2m
    COMMENT "Making the manual page orlinex.1 with help2man")
  add_custom_target(orlinex_man ALL DEPENDS ${ORLINEX_MAN}.gz)
  install(FILES ${ORLINEX_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: the package will have no manual page (scripts/install-deps.sh installs it)")
endif()

# Completion of orlinex compress's options in bash.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orlinex.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orlinex)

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
