# The Windows program: the layer on the Win32 backends (platform/sources.cmake), linked statically
# into one trelkin.exe with its icon, version and manifest.
enable_language(RC)
# The resource script is UTF-8, for its Cyrillic names.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
# Nothing to ship beside the .exe: the C and C++ run-time libraries and the threads go inside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# The manifest names the program's architecture, as Windows checks it: amd64 or x86.
# Its installer and zip are named after it, the 64-bit ones as before.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TRELKIN_MANIFEST_ARCH amd64)
  set(TRELKIN_WINDOWS_MACHINE x64)
  set(TRELKIN_WINDOWS_PACKAGE trelkin-${PROJECT_VERSION})
else()
  set(TRELKIN_MANIFEST_ARCH x86)
  set(TRELKIN_WINDOWS_MACHINE x86)
  set(TRELKIN_WINDOWS_PACKAGE trelkin-${PROJECT_VERSION}-x86)
endif()
configure_file(resources/windows/trelkin.manifest trelkin.manifest @ONLY)
configure_file(resources/windows/trelkin.rc.in trelkin.rc @ONLY)
set(TRELKIN_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/trelkin.rc)
set_source_files_properties(${TRELKIN_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/windows.ico;${CMAKE_CURRENT_BINARY_DIR}/trelkin.manifest")

add_executable(trelkin WIN32 Project1a.cpp ${TRELKIN_RESOURCES})
target_link_libraries(trelkin PRIVATE trelkin_window)
target_link_options(trelkin PRIVATE -s -Wl,--gc-sections)
