# The Debian package of the viewer, built by CPack from the install rules:
#   cpack --config build/CPackConfig.cmake   (scripts/package does it from a fresh Release build)
# gives zavix-viewer_<version>_<arch>.deb with its library dependencies found by dpkg-shlibdeps.
set(ZAVIX_PACKAGE_NAME zavix-viewer)
set(ZAVIX_PACKAGE_MAINTAINER "Zavix Viewer developers <viewer@zavix.example>"
  CACHE STRING "Maintainer field of the package and its changelog: NAME <EMAIL>")
set(ZAVIX_HOMEPAGE "https://zavix.example/viewer"
  CACHE STRING "Home page named in the metainfo; its screenshots/ folder holds the screenshot")
set(ZAVIX_PROJECT_LICENSE "LicenseRef-proprietary"
  CACHE STRING "SPDX expression of the program's licence, for the metainfo")
set(ZAVIX_DEBIAN_LICENSE "proprietary"
  CACHE STRING "Licence short name of the package's copyright file")
set(ZAVIX_LICENSE_TEXT "All rights reserved."
  CACHE STRING "Licence text of the package's copyright file, one line")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZAVIX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${ZAVIX_VERSION_FULL})
set(CPACK_PACKAGE_VENDOR Zavix)
set(CPACK_PACKAGE_CONTACT ${ZAVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The umask of whoever builds must not reach the package's folders.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZAVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: Qt's window-system plugins are loaded at run time, and the
# on-screen display asks fontconfig for "Arial", which Liberation Sans answers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# Driver names in Korean or Japanese fall back to the CJK fonts; Qt's own dialogs translate.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "viewer for in-vehicle camera recordings
Zavix Viewer plays the recordings that in-vehicle cameras write to their SD
cards: MP4 files with the camera's telemetry, and RCV files holding both
cameras and the driving records in one file. It shows the front and rear
cameras in step, with the moment's telemetry over the picture, and finds
recorder cards when they are plugged in.
.
The package also holds zavix_cli, which runs the viewer's exports,
repairs and telemetry extraction from the command line, and
zavix_samplegen, which writes synthetic recordings for trying it out.")

include(CPack)
