# CMake toolchain file for 64-bit Windows, cross-compiled on Debian with mingw-w64's GCC (the posix
# thread model, whose libstdc++ has std::thread and std::mutex). The static libraries that
# scripts/windows-libs.sh builds are searched first: give their folders in FERRULE_WINDOWS_LIBS
# (a CMake list or a space-separated list, as a -D option or in the environment).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DFERRULE_WINDOWS_LIBS="$(bash scripts/windows-libs.sh)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FERRULE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FERRULE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FERRULE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FERRULE_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${FERRULE_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${FERRULE_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile() projects read this file again, without the cache: the folders go with them.
if(NOT DEFINED FERRULE_WINDOWS_LIBS AND DEFINED ENV{FERRULE_WINDOWS_LIBS})
    set(FERRULE_WINDOWS_LIBS "$ENV{FERRULE_WINDOWS_LIBS}")
endif()
separate_arguments(FERRULE_WINDOWS_LIBS UNIX_COMMAND "${FERRULE_WINDOWS_LIBS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FERRULE_WINDOWS_LIBS)

# Libraries and headers only from the cross libraries and mingw-w64's own folder, never from the
# build machine's /usr; programs (wx-config among them) from the build machine. The cross
# libraries come first: mingw-w64's folder may hold other copies (Wine's packages bring a
# zlib1.dll there).
set(CMAKE_FIND_ROOT_PATH ${FERRULE_WINDOWS_LIBS} /usr/${FERRULE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
