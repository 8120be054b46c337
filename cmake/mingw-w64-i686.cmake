# Cross-building the 32-bit Windows program (x86) with mingw-w64; its tests run through the 32-bit
# wine (./trelkin.sh test windows32).
set(TRELKIN_MINGW_TRIPLET i686-w64-mingw32)
set(TRELKIN_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
