# The layer's sources, listed once for every build (the program's, the Windows one, the fuzz
# targets'): the shared part, then the backend of each concern for the system built for.
set(TRELKIN_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SysUtils.cpp)
set(TRELKIN_SYSTEM_CALL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemCalls.cpp)
# The samples and the wave reader need nothing of a backend; the player plays them on its device.
set(TRELKIN_SAMPLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Sound.cpp ${CMAKE_CURRENT_LIST_DIR}/WaveReader.cpp)
set(TRELKIN_SOUND_SOURCES ${TRELKIN_SAMPLE_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/SoundPlayer.cpp)
set(TRELKIN_SHARED_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp ${CMAKE_CURRENT_LIST_DIR}/Colors.cpp
    ${TRELKIN_TEXT_SOURCES} ${TRELKIN_SYSTEM_CALL_SOURCES} ${TRELKIN_SOUND_SOURCES})

# The one choice of backends: the window (WindowBackend.h), the system calls (SystemBackend.h) and
# the sound (SoundBackend.h). Every build takes them from here; a new system adds its branch.
if(WIN32)
  # All three on Win32, the sound on winmm and msacm32.
  set(TRELKIN_WINDOW_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Forms.cpp ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Fonts.cpp
      ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Scrolling.cpp ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Focus.cpp
      ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Dialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/win32/Win32Timer.cpp)
  set(TRELKIN_SYSTEM_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/Win32System.cpp)
  set(TRELKIN_SOUND_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/WinmmSound.cpp
      ${CMAKE_CURRENT_LIST_DIR}/win32/Win32SoundFiles.cpp)
else()
  # The window on Qt, the system calls on POSIX with what Linux says of its desktop, the sound on
  # the desktop's sound server where one answers, else on ALSA, its files decoded by libsndfile.
  set(TRELKIN_WINDOW_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt/QtForms.cpp)
  set(TRELKIN_SYSTEM_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/PosixSystem.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/LinuxDesktop.cpp)
  set(TRELKIN_SOUND_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/alsa/AlsaSound.cpp
      ${CMAKE_CURRENT_LIST_DIR}/pulse/PulseSound.cpp)
endif()
set(TRELKIN_BACKEND_SOURCES ${TRELKIN_WINDOW_BACKEND_SOURCES} ${TRELKIN_SYSTEM_BACKEND_SOURCES}
    ${TRELKIN_SOUND_BACKEND_SOURCES})
