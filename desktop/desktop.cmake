# What `cmake --install` puts on a Linux desktop, and the Debian package made of it
# (scripts/package): the game and its data tool, the bundled stages and pictures, a menu
# entry, icons drawn from the game's own pictures, AppStream metadata and the manual pages.
include(GNUInstallDirs)

set(KV_APP_ID org.keldoravinth.keldoravinth)
# The date of this version's release, in the two forms the metadata and the changelog use.
set(KV_RELEASE_DATE 2026-12-20)
set(KV_CHANGELOG_DATE "Sun, 20 Dec 2026 12:00:00 +0000")
set(KV_HOMEPAGE "https://keldoravinth.org" CACHE STRING "The project's home page, named in the package and the metadata")
# The metadata's screenshots are docs/images/screenshots/*.png, taken from the window; they must
# be published under this address.
set(KV_SCREENSHOT_URL "${KV_HOMEPAGE}/screenshots" CACHE STRING "Where the metadata's screenshots are published")
set(KV_MAINTAINER "The KELDORAVINTH developers <team@keldoravinth.org>" CACHE STRING "The package's maintainer")
# The project's licence, as an SPDX expression (the text is COPYING).
set(KV_LICENSE "GPL-2.0-or-later")

set(KV_DESKTOP_OUT ${CMAKE_BINARY_DIR}/desktop)
set(KV_DESKTOP_SRC ${CMAKE_CURRENT_LIST_DIR})
configure_file(${KV_DESKTOP_SRC}/keldoravinth.metainfo.xml.in ${KV_DESKTOP_OUT}/${KV_APP_ID}.metainfo.xml @ONLY)
configure_file(${KV_DESKTOP_SRC}/keldoravinth.6 ${KV_DESKTOP_OUT}/keldoravinth.6 @ONLY)
configure_file(${KV_DESKTOP_SRC}/keldoravinth-data.1 ${KV_DESKTOP_OUT}/keldoravinth-data.1 @ONLY)
configure_file(${KV_DESKTOP_SRC}/copyright ${KV_DESKTOP_OUT}/copyright @ONLY)
configure_file(${KV_DESKTOP_SRC}/changelog ${KV_DESKTOP_OUT}/changelog @ONLY)

# Manual pages and the changelog compressed as Debian keeps them (no name or time inside, so
# the same sources give the same bytes).
set(KV_COMPRESSED "")
foreach(f keldoravinth.6 keldoravinth-data.1 changelog)
  add_custom_command(
    OUTPUT ${KV_DESKTOP_OUT}/${f}.gz
    COMMAND gzip -9nkf ${KV_DESKTOP_OUT}/${f}
    DEPENDS ${KV_DESKTOP_OUT}/${f}
    VERBATIM)
  list(APPEND KV_COMPRESSED ${KV_DESKTOP_OUT}/${f}.gz)
endforeach()

# The icon is the first story's picture in the story menu, the castle, at every size the
# desktop's icon theme asks for.
set(KV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KV_ICONS "")
foreach(size ${KV_ICON_SIZES})
  set(icon ${KV_DESKTOP_OUT}/icons/${size}x${size}/keldoravinth.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_DESKTOP_OUT}/icons/${size}x${size}
    COMMAND keldoravinth-data icon ${KV_GAME_DIR}/castle.CGA 1 4 ${size} ${icon}
    DEPENDS keldoravinth-data ${KV_GAME_DIR}/castle.CGA
    COMMENT "Drawing the ${size} x ${size} icon"
    VERBATIM)
  list(APPEND KV_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${KV_ICONS} ${KV_COMPRESSED} game_data)

install(TARGETS keldoravinth keldoravinth-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window program, which keldoravinth runs for a window: ../libexec/keldoravinth from the program.
install(TARGETS keldoravinth-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/keldoravinth)
install(FILES ${KV_GAME_DIR}/boards ${KV_GAME_DIR}/castle.CGA DESTINATION ${CMAKE_INSTALL_DATADIR}/games/keldoravinth)
install(FILES ${KV_DESKTOP_SRC}/${KV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KV_DESKTOP_OUT}/${KV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KV_DESKTOP_OUT}/keldoravinth.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${KV_DESKTOP_OUT}/keldoravinth-data.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KV_DESKTOP_OUT}/copyright ${KV_DESKTOP_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keldoravinth)

# The Debian package: keldoravinth_VERSION_ARCH.deb, its run-time dependencies found by
# dpkg-shlibdeps from the libraries the programs use.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keldoravinth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KV_MAINTAINER})
set(CPACK_PACKAGE_VENDOR "The KELDORAVINTH developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "action puzzle game with its own stage and picture editors")
set(CPACK_PACKAGE_DESCRIPTION
    "Steer the man through five stories of five stages against the clock. The
fool opens the chests that hide the key, gold and four items; the spider,
Merlin, the Wizard and the Monkey hunt the man. A stage editor and a picture
editor come with the game, and a data tool turns its stages and pictures into
plain text and back.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zlib is loaded by name when a picture is written, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_PRE_BUILD_SCRIPTS ${KV_DESKTOP_SRC}/deb_layout.cmake)
set(CPACK_KV_STRIP ${CMAKE_STRIP})  # for deb_layout.cmake
include(CPack)

# The package built, checked by lintian, unpacked with dpkg -x and its installed game played
# headless; a plain install into a prefix the same.
if(KV_TESTS)
  add_test(NAME Package.InstallsAndPlaysFromAScratchRoot
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(Package.InstallsAndPlaysFromAScratchRoot PROPERTIES TIMEOUT 300)
endif()
