# The tests of the Windows build, cross-built against the Win32 backend and run through wine (the
# toolchain's emulator): the text tables, the window with the fake clock and the recording sound,
# the real windows pressed and typed into, and the simulated week.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# What the backends can do, as the Windows tests read it: capabilities.exe beside them.
add_executable(capabilities Capabilities.cpp)
target_link_libraries(capabilities PRIVATE trelkin_platform)

# The text tables, and the samples the sound is made of.
add_executable(text_tests TextTests.cpp SoundTests.cpp PlayerTests.cpp)
target_link_libraries(text_tests PRIVATE trelkin_platform gtest_main)
add_test(NAME text COMMAND text_tests)
set_tests_properties(text PROPERTIES PROCESSORS 2)

# A console program, so that its output reaches ctest; it has the program's icon and manifest.
function(add_window_test name executable)
  add_executable(${executable} WindowTestSupport.cpp win32/TestBackend.cpp ${TRELKIN_RESOURCES} ${ARGN})
  target_include_directories(${executable} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${executable} PRIVATE trelkin_window gtest)
  add_test(NAME ${name} COMMAND ${executable})
  # Their windows share the session's desktop and its focus: one program at a time.
  set_tests_properties(${name} PROPERTIES PROCESSORS 2 RESOURCE_LOCK wine_desktop)
endfunction()

# A running process's current directory cannot be removed on Windows.
add_window_test(window window_tests WindowTests.cpp ArmingTests.cpp win32/WidgetTests.cpp win32/SystemCallTests.cpp)
set_tests_properties(window PROPERTIES
  ENVIRONMENT "GTEST_FILTER=-WindowTest.SignalSkipsTheWaveWhenTheCurrentDirectoryIsGone")

add_window_test(soak soak_tests SoakTests.cpp)
# The test command runs a shorter soak here (TRELKIN_SOAK_ENVIRONMENT): wine takes minutes for each
# full week.
if(TRELKIN_SOAK_ENVIRONMENT)
  set_tests_properties(soak PROPERTIES ENVIRONMENT "${TRELKIN_SOAK_ENVIRONMENT}")
endif()
