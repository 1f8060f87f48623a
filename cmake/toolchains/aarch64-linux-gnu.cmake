# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). Programs run under qemu-aarch64 with the arm64
# multiarch C library in place (libc6:arm64, libstdc++6:arm64), which is why
# no -L sysroot is given: with -L, qemu here hangs at the first std::thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(RECTIFIER_QEMU_AARCH64 qemu-aarch64)
if(RECTIFIER_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RECTIFIER_QEMU_AARCH64})
endif()
