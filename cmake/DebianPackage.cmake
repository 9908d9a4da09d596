# `cpack -G DEB` in a build folder makes tvxtonew_<version>_<arch>.deb there, from the install
# rules. The version is the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvxtonew)
set(CPACK_PACKAGE_VENDOR "TvxToNew")
set(TVX_PACKAGE_MAINTAINER
    "TvxToNew maintainers <maintainers@users.noreply.c-seed-2c672ee2.example>"
    CACHE STRING "The Maintainer field of the Debian package")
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
include(CPack)
