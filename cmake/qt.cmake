# One source tree builds with Qt 5 or Qt 6; TAGVANE_QT picks the major version. Everything
# below this file names Qt only through the versionless targets (Qt::Core) and functions
# (qt_add_resources), so the choice is made here and nowhere else in the build.
set(TAGVANE_QT 5 CACHE STRING "Major version of Qt to build with: 5 or 6")
set_property(CACHE TAGVANE_QT PROPERTY STRINGS 5 6)

set(tagvane_qt_components Core Gui Widgets Network SerialPort Test)
if(TAGVANE_QT STREQUAL "6")
    find_package(Qt6 6.4 REQUIRED COMPONENTS ${tagvane_qt_components} LinguistTools)
elseif(TAGVANE_QT STREQUAL "5")
    find_package(Qt5 5.14 REQUIRED COMPONENTS ${tagvane_qt_components} LinguistTools)
    # Qt 5.14 has neither the versionless targets nor the versionless functions of 5.15.
    if(Qt5_VERSION VERSION_LESS 5.15)
        foreach(component ${tagvane_qt_components})
            add_library(Qt::${component} INTERFACE IMPORTED)
            set_target_properties(Qt::${component} PROPERTIES
                INTERFACE_LINK_LIBRARIES Qt5::${component})
        endforeach()
        macro(qt_add_translation)
            qt5_add_translation(${ARGV})
        endmacro()
        macro(qt_add_resources)
            qt5_add_resources(${ARGV})
        endmacro()
    endif()
else()
    message(FATAL_ERROR "TAGVANE_QT is 5 or 6, not '${TAGVANE_QT}'")
endif()
message(STATUS "Building with Qt ${Qt${TAGVANE_QT}Core_VERSION}")

# The one header that bridges the calls Qt 5 and Qt 6 spell differently.
add_library(qtcompat INTERFACE)
target_include_directories(qtcompat INTERFACE ${PROJECT_SOURCE_DIR}/compat)
target_link_libraries(qtcompat INTERFACE Qt::Core)

# Qt's test library gives every suite its absolute build (and, in Qt 6, source) folder as a
# definition, for QFINDTESTDATA. That puts the clone's own path on every suite's command line, and
# ccache then misses every suite in a clone in another folder (CI's). Without it QFINDTESTDATA
# takes a relative __FILE__ (ccache makes them relative to its base_dir) from the folder ctest
# runs the suite in, which is the one it was compiled in.
get_target_property(test_definitions Qt${TAGVANE_QT}::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
set_target_properties(Qt${TAGVANE_QT}::Test PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${test_definitions}")
