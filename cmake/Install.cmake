# Install layout (Linux) and the Debian package.
#
#   bin/tallyscribe, bin/tallyscribe-sim
#   share/applications/tallyscribe.desktop
#   share/icons/hicolor/{NxN,scalable}/apps/tallyscribe.{png,svg}
#   share/man/man1/tallyscribe.1, tallyscribe-sim.1 (rendered from docs/*.1.scd by scdoc)
#   lib/systemd/system/tallyscribe@.service
#   lib/sysusers.d/tallyscribe.conf         (the service's user)
#
# TALLYSCRIBE_DEB_LAYOUT adds what a Debian package must carry: the manual page compressed,
# share/doc/tallyscribe/copyright and changelog.Debian.gz. The "package" preset turns it on.
include(GNUInstallDirs)

option(TALLYSCRIBE_DEB_LAYOUT "Install as the Debian package lays out its files" OFF)
set(TALLYSCRIBE_PACKAGE_CONTACT "TallyScribe maintainers <maintainers@tallyscribe.invalid>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

install(TARGETS tallyscribe tallyscribe-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/res/tallyscribe.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/tallyscribe-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tallyscribe.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/tallyscribe.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# --- Manual pages ---------------------------------------------------------------
find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
set(ts_man_pages)
foreach(page tallyscribe tallyscribe-sim)
  set(ts_man_source ${PROJECT_SOURCE_DIR}/docs/${page}.1.scd)
  set(ts_man_page ${PROJECT_BINARY_DIR}/docs/${page}.1)
  add_custom_command(
    OUTPUT ${ts_man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/docs
    COMMAND sh -c "\"$0\" <\"$1\" >\"$2\"" ${SCDOC_EXECUTABLE} ${ts_man_source} ${ts_man_page}
    DEPENDS ${ts_man_source}
    COMMENT "Rendering the manual page ${page}(1)"
    VERBATIM)
  if(TALLYSCRIBE_DEB_LAYOUT)
    # -n: no name or time stamp in the header, so the same page gives the same bytes.
    add_custom_command(
      OUTPUT ${ts_man_page}.gz
      COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${ts_man_page} ${ts_man_page}.gz
      DEPENDS ${ts_man_page}
      VERBATIM)
    set(ts_man_page ${ts_man_page}.gz)
  endif()
  list(APPEND ts_man_pages ${ts_man_page})
endforeach()
add_custom_target(tallyscribe_man ALL DEPENDS ${ts_man_pages})
install(FILES ${ts_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- The service ----------------------------------------------------------------
# Units go below the prefix's lib/, not CMAKE_INSTALL_LIBDIR: systemd looks for them there
# whatever the architecture's library folder is.
set(TS_INSTALL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/systemd/tallyscribe@.service.in
               ${PROJECT_BINARY_DIR}/packaging/tallyscribe@.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tallyscribe@.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tallyscribe.sysusers
        DESTINATION lib/sysusers.d RENAME tallyscribe.conf)

# --- Debian package ---------------------------------------------------------------
set(ts_deb_version "${PROJECT_VERSION}-1")
if(TALLYSCRIBE_DEB_LAYOUT)
  set(TS_DEB_VERSION ${ts_deb_version})
  set(TS_PACKAGE_CONTACT ${TALLYSCRIBE_PACKAGE_CONTACT})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
  set(ts_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(
    OUTPUT ${ts_changelog}
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
            ${ts_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    VERBATIM)
  add_custom_target(tallyscribe_changelog ALL DEPENDS ${ts_changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${ts_changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallyscribe)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyscribe)
set(CPACK_PACKAGE_VENDOR "TallyScribe")
set(CPACK_PACKAGE_CONTACT ${TALLYSCRIBE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data logger for a measuring device on a serial port")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TallyScribe reads a device that sends fixed 9-byte frames at 9600 baud, stamps
each frame with the local date and time and appends it as one fixed-width CSV
line to a file per day. A line is stored whole or not at all, and a device that
is unplugged is picked up again when it comes back.

The package holds the window (Qt), the headless logger, a simulated device for
trying it without hardware, and the systemd unit tallyscribe@.service that logs
one port as a dedicated system user.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
