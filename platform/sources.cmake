# The layer's sources, listed once for every build (the program's, the Windows one, the fuzz
# targets'): the shared part, then each backend's own folder.
set(TRELKIN_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SysUtils.cpp)
set(TRELKIN_SYSTEM_CALL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemCalls.cpp)
set(TRELKIN_SHARED_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp ${CMAKE_CURRENT_LIST_DIR}/Colors.cpp ${TRELKIN_TEXT_SOURCES} ${TRELKIN_SYSTEM_CALL_SOURCES})

set(TRELKIN_QT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt/QtForms.cpp)
set(TRELKIN_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/PosixSystem.cpp ${CMAKE_CURRENT_LIST_DIR}/posix/AlsaSound.cpp)
set(TRELKIN_LINUX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/LinuxDesktop.cpp)
set(TRELKIN_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Forms.cpp ${CMAKE_CURRENT_LIST_DIR}/win32/Win32System.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/WinmmSound.cpp)
