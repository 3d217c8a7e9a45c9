# `cpack -G DEB` (scripts/package) turns the installed tree into tagvanecfg_<version>_<arch>.deb.
# Its dependencies are worked out from the programs by dpkg-shlibdeps, so they follow the Qt the
# build used; only what no binary links is named by hand.
include(GNUInstallDirs)

set(TAGVANE_MAINTAINER "Kestova LLC <support@kestova.com>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")

# cpack packs what was built and builds nothing itself: the tree is built before it runs, and
# a package test must not start a build of the tree it is part of.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tagvanecfg)
set(CPACK_PACKAGE_VENDOR "Kestova LLC")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure a Tagvane RFID card reader on an RS-485 bus")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAGVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kestova.com")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt's own dialogs in Russian come from Qt's catalogues, which no binary links.
if(TAGVANE_QT STREQUAL "6")
    # Debian's Qt 6 keeps the X11 and Wayland plug-ins out of the GUI library's package.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
else()
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qttranslations5-l10n)
endif()
# cpack puts the summary above as the synopsis and this text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TagvaneCfg reads the whole configuration of a Tagvane RFID card reader into
one window, lets you change it and writes it back: the reader's serial
settings and bus address, LED, buzzer, antenna gain, card scanning, MIFARE
keys and the output format line. tagvanectl does the same from the command
line, and tagvane-sim simulates readers for trying both without hardware.
.
The serial port belongs to the dialout group: add your user to it
(sudo adduser $USER dialout) and log in again before the first start.")

# Debian wants the copyright and a compressed changelog in the package's documentation folder;
# the manual pages refer to the descriptions of the configuration file and the JSON output
# there. The compressed manual pages come from cmake/manpages.cmake.
set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(
    OUTPUT ${packaging_dir}/changelog.gz
    COMMAND gzip -9nkf ${packaging_dir}/changelog
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
add_custom_target(packagedocs ALL DEPENDS ${packaging_dir}/changelog.gz)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/changelog.gz
              ${PROJECT_SOURCE_DIR}/docs/configuration-file.md
              ${PROJECT_SOURCE_DIR}/docs/tagvanectl-json.md
              ${PROJECT_SOURCE_DIR}/docs/site-file.md
        DESTINATION ${doc_dir})

include(CPack)
