# What the Linux cross toolchain files share: Debian's cross compiler for
# RECTIFIER_CROSS_TRIPLE, its libraries as the only ones found, and programs
# run under RECTIFIER_CROSS_QEMU with the multiarch C library in place (no -L
# sysroot: with -L, qemu here hangs at the first std::thread).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${RECTIFIER_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RECTIFIER_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RECTIFIER_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${RECTIFIER_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(RECTIFIER_QEMU ${RECTIFIER_CROSS_QEMU})
if(RECTIFIER_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RECTIFIER_QEMU})
endif()
