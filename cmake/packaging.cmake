# What an installation holds, and the packages CPack makes of it (scripts/package):
# on Linux a .deb (the command line, the simulator, the udev rule, the README and
# the manual page), on Windows a .zip (the dialog program, its command line and
# a note on the maker's files that go beside them).

set(CPACK_PACKAGE_NAME skylift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skylift project")
set(CPACK_PACKAGE_CONTACT "Skylift developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Telvora R-5300X GPS data logger")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    install(TARGETS skylift skylift_cli RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                   ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME skylift-${PROJECT_VERSION}-win32)
else()
    install(TARGETS skylift_cli skylift-sim RUNTIME DESTINATION bin)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/60-skylift.rules
            DESTINATION lib/udev/rules.d)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/skylift)

    # Manual pages are installed compressed; -n keeps the package reproducible.
    configure_file(${PROJECT_SOURCE_DIR}/docs/skylift.1 ${PROJECT_BINARY_DIR}/packaging/skylift.1
                   @ONLY)
    add_custom_command(
        OUTPUT ${PROJECT_BINARY_DIR}/packaging/skylift.1.gz
        COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/packaging/skylift.1
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/skylift.1
        COMMENT "Compressing the manual page")
    add_custom_target(skylift_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/skylift.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/skylift.1.gz DESTINATION share/man/man1)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_PACKAGE_DESCRIPTION
        "Replaces the logger's firmware over its USB serial link: checks the image's\n\
CRC-32 trailer, keeps the logger's Bluetooth address across the flash and\n\
finds the logger's port by itself. Includes skylift-sim, a simulated logger.")
endif()

include(CPack)
