# libjpeg-turbo, Abseil and libexif, the only libraries librectifier.so links.
#
# RECTIFIER_DEPS=system: the installed packages (Debian's libjpeg62-turbo-dev, libabsl-dev,
# libexif-dev).
# RECTIFIER_DEPS=source: the pinned release tarballs (cmake/deps/pins.cmake), built
# static and position-independent into the library, with the C++ runtime linked in too, so
# that an app ships the one .so. They are built when the project is configured, by
# cmake/deps, with this build's compiler, toolchain and flags, into a folder of
# RECTIFIER_DEPS_CACHE named after all of these: another build tree with the same ones
# (another configuration of the same target, the next run of the tests) takes them from
# there instead of building them again.

set(RECTIFIER_DEPS_DIR "" CACHE PATH "Folder with the pinned source tarballs (RECTIFIER_DEPS=source)")
set(RECTIFIER_DEPS_CACHE "" CACHE PATH
    "Folder of the dependencies built from source, shared by build trees (default: inside this one)")

if(RECTIFIER_DEPS STREQUAL "system")
  find_package(JPEG REQUIRED)
  find_package(absl REQUIRED)
  # Without pkg-config, which a library-only configure does not need.
  find_path(RECTIFIER_EXIF_INCLUDE_DIR libexif/exif-data.h REQUIRED)
  find_library(RECTIFIER_EXIF_LIBRARY exif REQUIRED)
  add_library(rectifier_exif UNKNOWN IMPORTED GLOBAL)
  set_target_properties(rectifier_exif PROPERTIES
    IMPORTED_LOCATION ${RECTIFIER_EXIF_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${RECTIFIER_EXIF_INCLUDE_DIR})
  add_library(Exif::Exif ALIAS rectifier_exif)
  return()
endif()

# What decides the dependencies' objects, as the initial cache of their build.
string(TOUPPER "${CMAKE_BUILD_TYPE}" rectifier_build_type)
get_directory_property(rectifier_deps_options COMPILE_OPTIONS)
set(RECTIFIER_DEPS_COMPILE_OPTIONS ${rectifier_deps_options})
set(rectifier_deps_settings CMAKE_BUILD_TYPE CMAKE_C_COMPILER CMAKE_CXX_COMPILER
    CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_C_FLAGS_${rectifier_build_type}
    CMAKE_CXX_FLAGS_${rectifier_build_type} CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
    CMAKE_EXE_LINKER_FLAGS_${rectifier_build_type} CMAKE_SHARED_LINKER_FLAGS_${rectifier_build_type}
    CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER_TARGET CMAKE_CXX_COMPILER_TARGET CMAKE_SYSROOT
    CMAKE_MAKE_PROGRAM CMAKE_AR CMAKE_RANLIB CMAKE_FIND_ROOT_PATH
    ANDROID_ABI ANDROID_PLATFORM ANDROID_NDK ANDROID_STL ANDROID_ARM_MODE ANDROID_ARM_NEON
    CMAKE_ANDROID_ARCH_ABI CMAKE_ANDROID_NDK RECTIFIER_DEPS_DIR RECTIFIER_DEPS_COMPILE_OPTIONS)
if(CMAKE_CROSSCOMPILING)
  list(APPEND rectifier_deps_settings CMAKE_SYSTEM_NAME CMAKE_SYSTEM_PROCESSOR CMAKE_SYSTEM_VERSION)
endif()
set(rectifier_deps_cache_text "")
foreach(var ${rectifier_deps_settings})
  if(DEFINED ${var} AND NOT "${${var}}" STREQUAL "")
    string(REPLACE "\\" "\\\\" value "${${var}}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    string(APPEND rectifier_deps_cache_text "set(${var} \"${value}\" CACHE STRING \"\")\n")
  endif()
endforeach()
# The folder's name: the target, and a digest of the settings, of the
# compilers' versions, of the toolchain file and of the recipe.
set(rectifier_deps_key "${rectifier_deps_cache_text}${CMAKE_C_COMPILER_VERSION} ${CMAKE_CXX_COMPILER_VERSION}")
set(rectifier_deps_recipe ${CMAKE_CURRENT_LIST_DIR}/deps/CMakeLists.txt
    ${CMAKE_CURRENT_LIST_DIR}/deps/pins.cmake ${CMAKE_CURRENT_LIST_DIR}/deps/abseil-no-iostream.patch)
foreach(file ${CMAKE_TOOLCHAIN_FILE} ${rectifier_deps_recipe})
  file(SHA256 ${file} digest)
  string(APPEND rectifier_deps_key " ${digest}")
endforeach()
# A changed recipe configures again, and so takes the folder of its own.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rectifier_deps_recipe})
string(SHA256 rectifier_deps_key "${rectifier_deps_key}")
string(SUBSTRING ${rectifier_deps_key} 0 16 rectifier_deps_key)
if(RECTIFIER_DEPS_CACHE)
  set(rectifier_deps_root ${RECTIFIER_DEPS_CACHE})
else()
  set(rectifier_deps_root ${CMAKE_BINARY_DIR}/_deps)
endif()
if(ANDROID)
  set(rectifier_deps_system android)
else()
  set(rectifier_deps_system ${CMAKE_SYSTEM_NAME})
endif()
string(TOLOWER "${rectifier_deps_system}-${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_CXX_COMPILER_ID}-${CMAKE_BUILD_TYPE}"
       rectifier_deps_name)
set(rectifier_deps_prefix ${rectifier_deps_root}/${rectifier_deps_name}-${rectifier_deps_key})

if(NOT EXISTS ${rectifier_deps_prefix}/.complete)
  # One build per folder, whichever configure comes first; the others wait.
  file(MAKE_DIRECTORY ${rectifier_deps_root})
  file(LOCK ${rectifier_deps_prefix}.lock GUARD FILE TIMEOUT 3600)
  if(NOT EXISTS ${rectifier_deps_prefix}/.complete)
    message(STATUS "Building libjpeg-turbo, Abseil and libexif into ${rectifier_deps_prefix}")
    file(REMOVE_RECURSE ${rectifier_deps_prefix})
    set(build ${rectifier_deps_prefix}/build)
    file(WRITE ${build}/settings.cmake "${rectifier_deps_cache_text}")
    if(DEFINED ENV{RECTIFIER_JOBS})
      set(jobs $ENV{RECTIFIER_JOBS})
    else()
      cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -G ${CMAKE_GENERATOR} -C ${build}/settings.cmake
              -S ${CMAKE_CURRENT_LIST_DIR}/deps -B ${build}
              -DCMAKE_INSTALL_PREFIX=${rectifier_deps_prefix}
      COMMAND_ECHO NONE OUTPUT_FILE ${build}/configure.log ERROR_FILE ${build}/configure.log
      RESULT_VARIABLE failed)
    if(NOT failed)
      execute_process(
        COMMAND ${CMAKE_COMMAND} --build ${build} --target install --parallel ${jobs}
        OUTPUT_FILE ${build}/build.log ERROR_FILE ${build}/build.log RESULT_VARIABLE failed)
      set(log ${build}/build.log)
    else()
      set(log ${build}/configure.log)
    endif()
    if(failed)
      file(READ ${log} output)
      string(LENGTH "${output}" length)
      if(length GREATER 6000)
        math(EXPR from "${length} - 6000")
        string(SUBSTRING "${output}" ${from} -1 output)
      endif()
      message(FATAL_ERROR "The dependencies do not build (${log}):\n${output}")
    endif()
    file(REMOVE_RECURSE ${build})
    file(TOUCH ${rectifier_deps_prefix}/.complete)
  endif()
  file(LOCK ${rectifier_deps_prefix}.lock RELEASE)
endif()

include(${rectifier_deps_prefix}/lib/cmake/absl-targets.cmake)
include(${rectifier_deps_prefix}/lib/cmake/exif-targets.cmake)
add_library(rectifier_jpeg_static STATIC IMPORTED GLOBAL)
set_target_properties(rectifier_jpeg_static PROPERTIES
  IMPORTED_LOCATION ${rectifier_deps_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}jpeg${CMAKE_STATIC_LIBRARY_SUFFIX}
  INTERFACE_INCLUDE_DIRECTORIES ${rectifier_deps_prefix}/include)
add_library(JPEG::JPEG ALIAS rectifier_jpeg_static)
