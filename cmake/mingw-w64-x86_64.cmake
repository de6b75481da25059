# Cross-compiling for 64-bit Windows with Debian's mingw-w64 and running the results under
# Wine. The posix-thread compilers are required: the win32-thread ones have no std::mutex,
# so GoogleTest and the launcher's own threads cannot build with them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QHV_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QHV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QHV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QHV_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw tree only, never from the host's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${QHV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 APIs, wide-character entry points.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
# Static: Wine finds no mingw runtime DLLs, and without them a program exits with 53 silently.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QHV_WINE wine)
if(QHV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QHV_WINE}")
endif()
