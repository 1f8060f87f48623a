# Cross build for 32-bit ARM Linux (ARMv7 with NEON, as Android's armeabi-v7a)
# with Debian's cross compiler (g++-arm-linux-gnueabihf). Programs run under
# qemu-arm with the armhf multiarch C library in place (libc6:armhf,
# libstdc++6:armhf), without a -L sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# -Wno-psabi: GCC notes an ABI change of GCC 7.1 that concerns no one here.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -Wno-psabi")
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(RECTIFIER_QEMU_ARM qemu-arm)
if(RECTIFIER_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RECTIFIER_QEMU_ARM})
endif()
