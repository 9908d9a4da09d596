# `cpack -G DEB` in a build folder makes tvxtonew_<version>_<arch>.deb there, from the install
# rules. The version is the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvxtonew)
set(CPACK_PACKAGE_VENDOR "TvxToNew")
# The project's address, no person's; packaging/copyright names the same one.
set(TVX_PACKAGE_MAINTAINER "TvxToNew developers <tvxtonew@users.noreply.invalid>")
set(CPACK_PACKAGE_CONTACT "${TVX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert TALVIR .TVX sheet files between the old layout and format A")
# The long description only: CPack puts the summary in front of it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TvxToNew converts every .TVX sheet file of the TALVIR diagram editor in a
folder tree, in place, from the old layout to format A (September 2010) or
back, and writes a protocol of what it did. On any failure the original
file stays exactly as it was.
.
This package holds the window, tvxtonew (in Russian), and the command-line
tool, tvxconv.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from dpkg-shlibdeps. What it cannot see: the fonts that line heights are
# measured on (fonts-wine brings Tahoma's stand-in) and that the window draws with, and Qt's
# Russian texts for its own dialogs. Qt's SVG icon engine only draws the window icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, fonts-liberation2, fonts-wine, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6")
# What Debian asks of every package, beside the programs: the machine-readable copyright file and
# the changelog (compressed with -n, so the same text always gives the same file). The version
# has no Debian revision, so the package is native and its changelog is changelog.gz.
set(TVX_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(tvx_package_changelog ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TVX_PACKAGE_DOC_DIR})
include(CPack)
