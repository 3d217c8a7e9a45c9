# Installing puts the program where a desktop finds it: the executables in bin/, and the menu
# entry, the AppStream description and the themed icons under share/.
include(GNUInstallDirs)

install(TARGETS tagvanecfg tagvanectl tagvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

add_subdirectory(resources/desktop)

# Where bash-completion loads a command's completion from, under this install's own data folder
# so an install into another prefix or a package's staging tree stays inside it.
set(completion_placeholder TAGVANE_DATADIR)
execute_process(
    COMMAND pkg-config --define-variable=datadir=${completion_placeholder}
            --variable=completionsdir bash-completion
    OUTPUT_VARIABLE completions_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
if(completions_dir MATCHES "^${completion_placeholder}/")
    string(REPLACE ${completion_placeholder} ${CMAKE_INSTALL_DATADIR} completions_dir
                   ${completions_dir})
else()
    set(completions_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
set(TAGVANE_COMPLETIONS_DIR ${completions_dir}
    CACHE STRING "Where tagvanectl's bash completion is installed, relative to the prefix")
install(FILES ${TAGVANE_COMPLETION_FILE} DESTINATION ${TAGVANE_COMPLETIONS_DIR})
