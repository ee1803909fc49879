# 32-bit Windows (x86): runs on 32- and 64-bit Windows and loads a 32-bit
# kvl330hid.dll.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KVL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
