# The layer's sources, listed once for every build (the program's, the Windows one, the fuzz
# targets'): the shared part, then each backend's folder, one list for each concern it wraps.
set(TRELKIN_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SysUtils.cpp)
set(TRELKIN_SYSTEM_CALL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemCalls.cpp)
# The samples and the wave reader need nothing of a backend; the player plays them on its device.
set(TRELKIN_SAMPLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Sound.cpp ${CMAKE_CURRENT_LIST_DIR}/WaveReader.cpp)
set(TRELKIN_SOUND_SOURCES ${TRELKIN_SAMPLE_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/SoundPlayer.cpp)
set(TRELKIN_SHARED_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp ${CMAKE_CURRENT_LIST_DIR}/Colors.cpp
    ${TRELKIN_TEXT_SOURCES} ${TRELKIN_SYSTEM_CALL_SOURCES} ${TRELKIN_SOUND_SOURCES})

# Linux: the window on Qt, the system calls on POSIX with what Linux says of its desktop, the
# sound on ALSA and libsndfile.
set(TRELKIN_QT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt/QtForms.cpp)
set(TRELKIN_POSIX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/PosixSystem.cpp)
set(TRELKIN_LINUX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/LinuxDesktop.cpp)
set(TRELKIN_ALSA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/alsa/AlsaSound.cpp)
# Windows: all three on Win32 (the sound on winmm and msacm32).
set(TRELKIN_WIN32_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Forms.cpp ${CMAKE_CURRENT_LIST_DIR}/win32/Win32System.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/WinmmSound.cpp)
