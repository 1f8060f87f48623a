# As close to an Android arm64-v8a build as this machine allows without the
# NDK: clang and lld for the aarch64-linux-android24 target, with Debian's
# ARM64 glibc and libstdc++ standing in for the NDK's sysroot and libc++, and
# stand-ins of ours for the platform's log header, liblog and the system
# properties header. It checks that the Android paths of the build and the
# code compile and link; the result is not a library a device could load. A real build uses the NDK's
# build/cmake/android.toolchain.cmake instead.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ANDROID ON)
set(ANDROID_ABI arm64-v8a)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-android24)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-android24)
# Compile-only: the cross libc's link scripts name absolute paths, which a link
# sysroot would prefix again.
set(CMAKE_SYSROOT_COMPILE /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Compiler checks must not link: the stand-in start files are made below.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(stand_in ${CMAKE_CURRENT_LIST_DIR}/android-stand-in)
set(gcc_dir /usr/lib/gcc-cross/aarch64-linux-gnu/12)
set(cxx_headers /usr/aarch64-linux-gnu/include/c++/12)
set(jdk_include /usr/lib/jvm/default-java/include)
set(CMAKE_C_FLAGS_INIT "-isystem ${stand_in}/include -isystem ${jdk_include} -isystem ${jdk_include}/linux")
set(CMAKE_CXX_FLAGS_INIT
    "-stdlib=libstdc++ -isystem ${cxx_headers} -isystem ${cxx_headers}/aarch64-linux-gnu ${CMAKE_C_FLAGS_INIT}")

# The start files and liblog that the NDK would provide, as empty stand-ins.
if(CMAKE_BINARY_DIR AND NOT CMAKE_BINARY_DIR MATCHES "CMakeFiles/CMakeTmp")
  set(stand_in_lib ${CMAKE_BINARY_DIR}/android-stand-in)
  if(NOT EXISTS ${stand_in_lib}/liblog.so)
    file(MAKE_DIRECTORY ${stand_in_lib})
    file(WRITE ${stand_in_lib}/empty.c "")
    foreach(object crtbegin_so crtend_so)
      execute_process(COMMAND clang --target=aarch64-linux-android24 -c ${stand_in_lib}/empty.c
                              -o ${stand_in_lib}/${object}.o COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(COMMAND clang --target=aarch64-linux-android24 -fPIC -shared -nostdlib -fuse-ld=lld
                            -isystem ${stand_in}/include ${stand_in}/log.c -o ${stand_in_lib}/liblog.so
                            COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(CMAKE_SHARED_LINKER_FLAGS_INIT
      "-fuse-ld=lld -B${stand_in_lib} -L${stand_in_lib} -L/usr/aarch64-linux-gnu/lib -L${gcc_dir} -static-libstdc++")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
  # The unwinder and emulated TLS, which the NDK's runtime carries.
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lgcc_eh -lgcc")
endif()
