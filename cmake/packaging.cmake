# The Debian package of the program: `cpack -G DEB` in a Release build folder writes
# zorvia_<version>_<arch>.deb beside it.
#
# What goes in is what `cmake --install` puts in the default component: the program and its
# updater in lib/zorvia/, the bin/zorvia link, the desktop entry, the icons, the AppStream
# metainfo, the manual page, and packaging/'s copyright file and changelog in share/doc/zorvia/
# (Debian policy asks for both; lintian reports their absence as errors). The stand-in vendor service is installed only on request
# (component "stand-in", EXCLUDE_FROM_ALL), so it never reaches the package.
#
# The library dependencies are read from the binaries by dpkg-shlibdeps (package dpkg-dev, which
# needs `file`); the ones a binary cannot show are listed here: OpenSSL 3, which the program opens
# at its first https connection instead of linking it, Qt's Wayland platform plugin, which Qt
# loads by name, the faces the program asks for by name, and xdg-utils for opening the
# marketplace pages.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvia)
set(CPACK_PACKAGE_VENDOR "ZorviaII developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project's own address, the same as in packaging/copyright and packaging/changelog.
set(CPACK_PACKAGE_CONTACT "ZorviaII developers <packaging@zorvia.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for time-limited group-buy deals")
# Debian shows the long description as written: lines of at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION "ZorviaII shows the deals of a marketplace's group-buy catalogue as
tiles in a scrolling grid, with their pictures, prices, discounts and
buyers, and opens a details window that counts down to the end of a deal
and links to the item page, the seller's shop and the web chat.
Deal pictures are kept in the user's cache folder.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libssl3 for https (services/http/openssl_library.h); qt6-wayland for a Wayland session that
# starts no XWayland, where the program falls back from xcb to Qt's Wayland platform
# (app/platform_choice.h) and would otherwise end before any window; and every face the layout
# asks for: the Song and Hei faces of the Chinese labels, Nimbus Sans (or the metric-compatible
# Liberation Sans) for the Latin ones, DejaVu for what is left.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libssl3 (>= 3.0.0), qt6-wayland, fonts-wqy-zenhei, fonts-arphic-uming, fonts-urw-base35 | fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The control files with the modes Debian policy asks for (lintian checks them).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file and the changelog (gzipped without a time stamp, as Debian keeps it); the
# changelog's top entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog ZORVIA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZORVIA_CHANGELOG_TOP MATCHES "^zorvia \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with \"${ZORVIA_CHANGELOG_TOP}\", not version ${PROJECT_VERSION}")
endif()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog changelog
                   COMMAND gzip -9 -n -f changelog
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
                   VERBATIM)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
add_custom_target(zorvia_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/zorvia)

include(CPack)
