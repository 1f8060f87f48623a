# Cross build for 32-bit ARM Linux, ARMv7 with NEON as Android's armeabi-v7a
# (g++-arm-linux-gnueabihf), tests under qemu-arm with libc6:armhf and
# libstdc++6:armhf.
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(RECTIFIER_CROSS_TRIPLE arm-linux-gnueabihf)
set(RECTIFIER_CROSS_QEMU qemu-arm)
# -Wno-psabi: GCC notes an ABI change of GCC 7.1 that concerns no one here.
# -D_FILE_OFFSET_BITS=64: 64-bit file offsets and inode numbers (Android's C
# library has 64-bit directory entries unasked); without them glibc's readdir
# and stat fail with EOVERFLOW on a file system whose numbers do not fit in 32
# bits.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -Wno-psabi -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -Wno-psabi -D_FILE_OFFSET_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
