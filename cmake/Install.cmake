# Installing: the program, its desktop entry, its icons, its AppStream metadata, its manual page
# and its licence and changelog in their standard places under the prefix; the Debian package is
# made by CPack from these same rules.
include(GNUInstallDirs)
# Directories as Debian has them, whatever the umask of whoever builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS trelkin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/${TRELKIN_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${TRELKIN_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES resources/icons/${size}.png RENAME ${TRELKIN_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES resources/icons/scalable.svg RENAME ${TRELKIN_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual pages and the changelog compressed as Debian has them: at most, without the name or
# time of the file (gzip -9n), so that each build gives the same bytes.
set(TRELKIN_GZIPPED)
foreach(file IN ITEMS packaging/man/trelkin.1 packaging/man/ru/trelkin.1 packaging/debian/changelog)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz)
  # A copy compressed in place: gzip replaces it with the .gz.
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${CMAKE_CURRENT_BINARY_DIR}/${file}
    COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/${file}
    DEPENDS ${file} VERBATIM)
  list(APPEND TRELKIN_GZIPPED ${gzipped})
endforeach()
add_custom_target(gzipped_documents ALL DEPENDS ${TRELKIN_GZIPPED})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/trelkin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/ru/trelkin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
# The licence (LICENSE) in the machine-readable form Debian reads, and the changelog.
install(FILES packaging/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelkin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trelkin developers <trelkin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clock with one alarm, periodic or at a time of day")
# Lines under 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION "A small desktop alarm clock with a Russian interface. One window shows
the current time, once a second, and the time of the next alarm, which goes
off every given number of minutes or every day at a given time, with a wave
file and a 300 Hz tone.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross-build's package is for the architecture it was built for (arm64 from aarch64-linux-gnu),
# not the machine's.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/trelkin)
# The libraries the binary links come from dpkg-shlibdeps; these are what it loads or uses at run
# time without linking them: ALSA, libsndfile and libpulse (the sound server's client library),
# opened when a sound is first expected, the ALSA plugins that reach a sound server where libpulse
# finds none, the desktop's bell
# sound, the fonts with Cyrillic that the layout is measured for, and the icon theme its icons
# belong to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libasound2, libsndfile1, libpulse0, libasound2-plugins, sound-theme-freedesktop, fonts-dejavu-core, fonts-dejavu-extra, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
