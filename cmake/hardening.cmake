# TAGVANE_HARDENING builds with Debian's hardening flags, every feature dpkg-buildflags knows
# (immediate binding included), as a Debian package build gets them. The package is made from
# such a tree, and the Qt 5 test build is one, so the suites check the programs that ship.
option(TAGVANE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(NOT TAGVANE_HARDENING)
    return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "TAGVANE_HARDENING needs dpkg-buildflags (package dpkg-dev)")
endif()
# Debian's reproducible-build mapping of __FILE__ to a path relative to the source folder is left
# out, as QFINDTESTDATA no longer finds the files beside a suite with it; the mapping of the
# debug information, which dpkg-buildflags gives in its place, stays.
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
                "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath"
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} # the folder the debug information maps
        OUTPUT_VARIABLE deb_${kind}
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${result}")
    endif()
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${deb_CXXFLAGS} ${deb_CPPFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${deb_LDFLAGS}")
