# The Windows build's settings, included by CMakeLists.txt when it is configured with
# cmake/mingw-w64-x86_64.cmake and the folders of scripts/windows-libs.sh (make windows):
# wx for MSW and Xerces-C linked statically, GCC's runtime and libstdc++ linked in, so that the
# programs import nothing but system DLLs; no GLib, GIO, GTK or Nettle.
if(NOT CMAKE_CROSSCOMPILING OR NOT MINGW)
  message(FATAL_ERROR "The Windows build is cross-compiled with mingw-w64: configure it with "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake (make windows)")
endif()

set(wxWidgets_USE_STATIC ON)
find_program(wxWidgets_CONFIG_EXECUTABLE NAMES wx-config ONLY_CMAKE_FIND_ROOT_PATH)
if(NOT wxWidgets_CONFIG_EXECUTABLE)
  message(FATAL_ERROR "No wx-config below FERRULE_WINDOWS_LIBS ('${FERRULE_WINDOWS_LIBS}'): "
                      "give the folders that scripts/windows-libs.sh prints (make windows-libs)")
endif()
execute_process(COMMAND sh "${wxWidgets_CONFIG_EXECUTABLE}" --selected-config
                OUTPUT_VARIABLE FERRULE_WX_SELECTED OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT FERRULE_WX_SELECTED MATCHES "^x86_64-w64-mingw32-msw-unicode-static-")
  message(FATAL_ERROR "${wxWidgets_CONFIG_EXECUTABLE} is not the static MSW build of wx: ${FERRULE_WX_SELECTED}")
endif()

# Windows 10's API; the wide functions of every Win32 call are named explicitly, but UNICODE keeps
# a macro such as MessageBox from meaning the ANSI one by mistake. NOMINMAX keeps std::min usable.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        XERCES_STATIC_LIBRARY)
# Every function in a section of its own and the unreached ones dropped at the link; nothing of
# GCC's beside the programs.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
# The programs of a medium (MinSizeRel, make windows) carry no symbols.
add_link_options($<$<CONFIG:MinSizeRel>:-s>)

# The system libraries that platform/win/ calls into, beyond those that wx names.
set(FERRULE_WINDOWS_SYSTEM_LIBRARIES ole32 oleaut32 uuid shell32 shlwapi advapi32 bcrypt ntdll user32 kernel32)

# ferrule_windows_sources(VARIABLE FOLDER NAME...): FOLDER/win/NAME.cpp where there is one, else
# the shared FOLDER/NAME.cpp, into VARIABLE. The names in FERRULE_POSIX_ONLY have no shared file
# that compiles for Windows: without their Windows file they are left out, and the programs that
# need them do not link, which is said here.
function(ferrule_windows_sources variable folder)
  set(sources)
  set(missing)
  foreach(name ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/win/${name}.cpp)
      list(APPEND sources ${folder}/win/${name}.cpp)
    elseif(name IN_LIST FERRULE_POSIX_ONLY)
      list(APPEND missing ${folder}/${name})
    else()
      list(APPEND sources ${folder}/${name}.cpp)
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " names)
    message(WARNING "No Windows file yet for ${names}: left out of the Windows build")
    set(FERRULE_WINDOWS_MISSING ${FERRULE_WINDOWS_MISSING} ${missing} PARENT_SCOPE)
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
set(FERRULE_POSIX_ONLY file_data file_ops file_system shell_folders display_check accessibility
    desktop_entry_check gtk_ui)

# ferrule_windows_helpers(VARIABLE FOLDER): the files of FOLDER/win/ that stand for no shared file
# of FOLDER (Windows-only helpers, such as platform/win/text.cpp), into VARIABLE.
function(ferrule_windows_helpers variable folder)
  file(GLOB candidates CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/win/*.cpp)
  set(helpers)
  foreach(file ${candidates})
    get_filename_component(name ${file} NAME)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${folder}/${name})
      list(APPEND helpers ${file})
    endif()
  endforeach()
  set(${variable} ${helpers} PARENT_SCOPE)
endfunction()

# The programs' resources: the application manifest of every program (platform/win/program.rc),
# with wx's own resources for those that open wx's windows (app/win/ferrule.rc). Until they are
# there, the programs are linked without.
enable_language(RC)
set(FERRULE_WINDOWS_RESOURCES)
set(FERRULE_WINDOWS_WX_RESOURCES)
if(EXISTS ${CMAKE_SOURCE_DIR}/platform/win/program.rc)
  set(FERRULE_WINDOWS_RESOURCES ${CMAKE_SOURCE_DIR}/platform/win/program.rc)
  set(FERRULE_WINDOWS_WX_RESOURCES ${CMAKE_SOURCE_DIR}/platform/win/program.rc)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/app/win/ferrule.rc)
  set(FERRULE_WINDOWS_WX_RESOURCES ${CMAKE_SOURCE_DIR}/app/win/ferrule.rc)
endif()
