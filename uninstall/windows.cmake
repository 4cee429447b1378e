# The uninstaller on Windows, Uninstall.exe beside the installed program: its logic on the platform
# layer and the installation record, as on Linux, and the windows of uninstall/win_ui.cpp in place
# of GTK's. Until that file is there, only the logic is built. The check of desktop entries reads
# them with GLib, which Windows has not: uninstall/win/desktop_entry_check.cpp stands for it there.
set(FERRULE_UNINSTALL_SOURCES installed_folder.cpp places.cpp removal.cpp uninstall_flow.cpp)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/win/desktop_entry_check.cpp)
  list(APPEND FERRULE_UNINSTALL_SOURCES win/desktop_entry_check.cpp)
else()
  message(WARNING "No uninstall/win/desktop_entry_check.cpp yet: the uninstaller's logic does not link")
endif()
add_library(ferrule_uninstall_core STATIC ${FERRULE_UNINSTALL_SOURCES})
target_link_libraries(ferrule_uninstall_core PUBLIC ferrule_record ferrule_platform)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/win_ui.cpp)
  add_executable(ferrule-uninstall WIN32 main.cpp win_ui.cpp ${FERRULE_WINDOWS_RESOURCES})
  # Its dialogs are the common controls' task dialogs (version 6, which the manifest asks for).
  target_link_libraries(ferrule-uninstall PRIVATE ferrule_uninstall_core ferrule_platform_gtk comctl32)
  set_target_properties(ferrule-uninstall PROPERTIES OUTPUT_NAME Uninstall RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  message(WARNING "No uninstall/win_ui.cpp yet: Uninstall.exe is not built")
endif()
