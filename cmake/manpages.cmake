# The manual pages are made at build time from the programs' own --help by help2man
# (cmake/manpage.cmake), with the sections the help has no place for (FILES, EXAMPLES, SEE ALSO)
# from packaging/man/<program>.h2m. They are installed compressed, as Debian wants them.
include(GNUInstallDirs)

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man is missing: run scripts/setup")
endif()

set(TAGVANE_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(tagvanectl_whatis "read, write and check Tagvane RFID card readers from the command line")
set(tagvanecfg_whatis "configure a Tagvane RFID card reader on an RS-485 bus")
set(tagvane-sim_whatis "simulated Tagvane RFID card readers on a pseudo-terminal")
# The tool's page holds the help of each of its commands as well.
set(tagvanectl_help_option --help-all)

set(pages)
foreach(program tagvanectl tagvanecfg tagvane-sim)
    set(page ${TAGVANE_MAN_DIR}/${program}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(
        OUTPUT ${page} ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TAGVANE_MAN_DIR}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
                "-DNAME=${${program}_whatis}"
                -DVERSION=${PROJECT_VERSION} -DINCLUDE=${include} -DOUTPUT=${page}
                "-DHELP_OPTION=${${program}_help_option}"
                -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
        DEPENDS ${program} ${include} ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
        COMMENT "Manual page ${program}(1)"
        VERBATIM)
    list(APPEND pages ${page}.gz)
endforeach()
add_custom_target(man ALL DEPENDS ${pages})

install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
