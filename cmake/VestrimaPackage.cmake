# The Debian package (cpack -G DEB, or scripts/package): everything the install rules put under
# /usr, its library dependencies worked out by dpkg-shlibdeps.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vestrima")
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "${VESTRIMA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configure and calibrate measuring instruments on a serial port")

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_RELEASE "1")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESTRIMA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Certificates are set in DejaVu Sans (Latin, Greek, Cyrillic); Chinese, Japanese and Korean names
# take their characters from Noto CJK when it is installed. The libraries come from shlibdeps.
# Qt's Italian translation gives the toolkit's own dialogs and buttons the Italian words.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The instrument history is an SQLite database read through Qt's SQL driver, which no library
# link brings in: without it the history cannot be opened, so it is a dependency, not a
# recommendation. The flash tool and the PostgreSQL driver (a shared history) are optional.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "stm32flash, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarvik.org/vestrima")
# CPack puts the summary above this text as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vestrima is a desktop tool for bench and service technicians who configure and
calibrate the R-GAUGE, K-BAROSTAT and N-TIDE measuring instruments on a serial
port: it finds the instruments, reads, edits, saves and uploads their
configuration, calibrates inputs and outputs point by point and updates their
firmware through an outside flash tool.
.
The package holds the window (vestrima), the command-line tool for scripts and
production (vestrima-cli) and simulated instruments on pseudo-terminals
(vestrima-sim).")

include(CPack)
