# One source tree builds with Qt 5 or Qt 6; TAGVANE_QT picks the major version. Everything
# below this file names Qt only through the versionless targets (Qt::Core) and functions
# (qt_add_resources), so the choice is made here and nowhere else in the build.
set(TAGVANE_QT 5 CACHE STRING "Major version of Qt to build with: 5 or 6")
set_property(CACHE TAGVANE_QT PROPERTY STRINGS 5 6)

set(tagvane_qt_components Core Gui Widgets SerialPort Test)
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

# QFINDTESTDATA looks for a suite's files beside its source, taking a relative __FILE__ (ccache
# with a base_dir makes them relative) from the folder the suite was compiled in. Qt 6 names that
# folder; Qt 5 names the top of the build tree, where the path leads nowhere.
if(TAGVANE_QT STREQUAL "5")
    get_target_property(test_definitions Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER test_definitions EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
    list(APPEND test_definitions "QT_TESTCASE_BUILDDIR=\"$<TARGET_PROPERTY:BINARY_DIR>\"")
    set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${test_definitions}")
endif()
