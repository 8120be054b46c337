# Cross-building the Windows program (x86-64, or what cmake/mingw-w64-i686.cmake names) with
# mingw-w64; tests run through wine.
if(NOT DEFINED TRELKIN_MINGW_TRIPLET)
  set(TRELKIN_MINGW_TRIPLET x86_64-w64-mingw32)
  set(TRELKIN_MINGW_PROCESSOR x86_64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TRELKIN_MINGW_PROCESSOR})

# The posix thread model: GoogleTest needs std::mutex and std::thread, which the win32 one lacks.
set(CMAKE_C_COMPILER ${TRELKIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELKIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELKIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELKIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
