# Installing puts the program where a desktop finds it: the executables in bin/, and the menu
# entry, the AppStream description and the themed icons under share/.
include(GNUInstallDirs)

install(TARGETS tagvanecfg tagvanectl tagvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

add_subdirectory(resources/desktop)
