# The layer as one CMake target per concern, each carrying its sources, definitions, include
# folders and libraries, and the one choice of each concern's backend for the system built for.
# Every build takes them from here: the program's and the Windows one (trelkin_platform, the whole
# layer), the tests, and the fuzz targets (the concerns they need, without the window: set
# TRELKIN_WITHOUT_WINDOW before including this file). A new system adds its branch below.
#
#   trelkin_text     text and conversions (SysUtils.h)
#   trelkin_samples  the sounds as samples and the wave reader, needing nothing of a backend (Sound.h)
#   trelkin_sound    the player and the sound backend (SoundBackend.h)
#   trelkin_system   the program's system calls and the system backend (SystemBackend.h)
#   trelkin_forms    the form library's rules and the window backend (WindowBackend.h)
set(here ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  # All three on Win32; Windows 7 SP1 is the oldest system it runs on: the headers declare nothing
  # newer, so nothing newer can be called (tests/windows_exe/pe_test.py checks the imports).
  set(TRELKIN_WINDOW_BACKEND_SOURCES
      ${here}/win32/Win32Forms.cpp ${here}/win32/Win32Colors.cpp ${here}/win32/Win32Fonts.cpp ${here}/win32/Win32Scrolling.cpp
      ${here}/win32/Win32Focus.cpp ${here}/win32/Win32Dialogs.cpp ${here}/win32/Win32Timer.cpp)
  # Windows, GDI, the finer timer period of winmm, and COM for the accessible descriptions.
  set(TRELKIN_WINDOW_BACKEND_LIBRARIES user32 gdi32 winmm ole32 uuid)
  set(TRELKIN_SYSTEM_BACKEND_SOURCES ${here}/win32/Win32System.cpp)
  set(TRELKIN_SOUND_BACKEND_SOURCES ${here}/win32/WinmmSound.cpp ${here}/win32/Win32SoundFiles.cpp)
  set(TRELKIN_SOUND_BACKEND_LIBRARIES winmm msacm32)
  set(TRELKIN_BACKEND_DEFINITIONS _WIN32_WINNT=0x0601 WINVER=0x0601)
else()
  # The window on Qt Widgets, the system calls on POSIX with what Linux says of its desktop, the
  # sound on the desktop's sound server where one answers, else on ALSA, its files decoded by
  # libsndfile.
  set(TRELKIN_WINDOW_BACKEND_SOURCES
      ${here}/qt/QtApplication.cpp ${here}/qt/QtFonts.cpp ${here}/qt/QtForms.cpp ${here}/qt/QtFocus.cpp
      ${here}/qt/QtAccessibility.cpp ${here}/qt/QtControls.cpp ${here}/qt/QtTimer.cpp ${here}/qt/QtDialogs.cpp)
  if(NOT TRELKIN_WITHOUT_WINDOW)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    set(TRELKIN_WINDOW_BACKEND_LIBRARIES Qt6::Widgets)
  endif()
  set(TRELKIN_SYSTEM_BACKEND_SOURCES ${here}/posix/PosixSystem.cpp ${here}/linux/LinuxDesktop.cpp)
  # The sound backend's files, and the libraries whose headers they are built with (pkg-config
  # names), one a line. The libraries are opened at run time, when a sound is first expected, so
  # the program is linked with none of them.
  set(TRELKIN_SOUND_BACKEND_SOURCES
      ${here}/alsa/AlsaSound.cpp
      ${here}/pulse/PulseSound.cpp
  )
  set(TRELKIN_SOUND_BACKEND_HEADERS_OF
      alsa
      sndfile
      libpulse
  )
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TRELKIN_SOUND_HEADERS REQUIRED ${TRELKIN_SOUND_BACKEND_HEADERS_OF})
  set(TRELKIN_SOUND_BACKEND_INCLUDES ${TRELKIN_SOUND_HEADERS_INCLUDE_DIRS})
  set(TRELKIN_SOUND_BACKEND_LIBRARIES ${CMAKE_DL_LIBS})
endif()

# What every concern's files and their users see: the layer's headers, by "platform/...", and the
# system's definitions.
add_library(trelkin_layer INTERFACE)
target_include_directories(trelkin_layer INTERFACE ${here}/..)
target_compile_definitions(trelkin_layer INTERFACE ${TRELKIN_BACKEND_DEFINITIONS})

add_library(trelkin_text OBJECT ${here}/SysUtils.cpp)
target_link_libraries(trelkin_text PUBLIC trelkin_layer)

add_library(trelkin_samples OBJECT ${here}/Sound.cpp ${here}/WaveReader.cpp)
target_link_libraries(trelkin_samples PUBLIC trelkin_layer)

add_library(trelkin_sound OBJECT ${here}/SoundPlayer.cpp ${TRELKIN_SOUND_BACKEND_SOURCES})
target_include_directories(trelkin_sound PRIVATE ${TRELKIN_SOUND_BACKEND_INCLUDES})
# The sound's streams carry the program's id, as its window does.
target_compile_definitions(trelkin_sound PRIVATE TRELKIN_ID="${TRELKIN_ID}")
target_link_libraries(trelkin_sound PUBLIC trelkin_layer ${TRELKIN_SOUND_BACKEND_LIBRARIES})

add_library(trelkin_system OBJECT ${here}/SystemCalls.cpp ${TRELKIN_SYSTEM_BACKEND_SOURCES})
target_link_libraries(trelkin_system PUBLIC trelkin_layer)

if(NOT TRELKIN_WITHOUT_WINDOW)
  add_library(trelkin_forms OBJECT
      ${here}/Application.cpp ${here}/Controls.cpp ${here}/Layout.cpp ${here}/Focus.cpp ${here}/Timers.cpp
      ${here}/Colors.cpp ${TRELKIN_WINDOW_BACKEND_SOURCES})
  # The window gives the desktop the program's id, to match it up with the installed entry.
  target_compile_definitions(trelkin_forms PRIVATE TRELKIN_ID="${TRELKIN_ID}")
  target_link_libraries(trelkin_forms PUBLIC trelkin_layer ${TRELKIN_WINDOW_BACKEND_LIBRARIES})

  # The whole layer, for the program and the tests: each concern's files, and what they need.
  add_library(trelkin_platform STATIC)
  target_link_libraries(trelkin_platform PUBLIC trelkin_text trelkin_samples trelkin_sound trelkin_system trelkin_forms)
endif()
unset(here)
