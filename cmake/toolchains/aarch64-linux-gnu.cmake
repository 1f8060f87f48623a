# Cross build for 64-bit ARM Linux (g++-aarch64-linux-gnu), tests under
# qemu-aarch64 with libc6:arm64 and libstdc++6:arm64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RECTIFIER_CROSS_TRIPLE aarch64-linux-gnu)
set(RECTIFIER_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
