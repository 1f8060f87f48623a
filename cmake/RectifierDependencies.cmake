# libjpeg-turbo, Abseil and libexif, the only libraries librectifier.so links.
#
# RECTIFIER_DEPS=system: the installed packages (Debian's libjpeg62-turbo-dev, libabsl-dev,
# libexif-dev).
# RECTIFIER_DEPS=source: the pinned release tarballs below, built static and
# position-independent into the library, with the C++ runtime linked in too, so
# that an app ships the one .so. The tarballs are taken from
# RECTIFIER_DEPS_DIR when it holds them (no network needed), else downloaded;
# either way they must match a pinned SHA-256.

set(RECTIFIER_DEPS_DIR "" CACHE PATH "Folder with the pinned source tarballs (RECTIFIER_DEPS=source)")

set(rectifier_jpeg_version 2.1.5)
set(rectifier_jpeg_file libjpeg-turbo_${rectifier_jpeg_version}.orig.tar.gz)
set(rectifier_jpeg_url
    https://github.com/libjpeg-turbo/libjpeg-turbo/archive/refs/tags/${rectifier_jpeg_version}.tar.gz)
set(rectifier_jpeg_sha256 254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c)

# The same tag of Abseil is published as two different gzip streams: the
# distribution's source tarball (verified here) and the release archive.
set(rectifier_absl_version 20220623.1)
set(rectifier_absl_file abseil_${rectifier_absl_version}.orig.tar.gz)
set(rectifier_absl_url
    https://github.com/abseil/abseil-cpp/archive/refs/tags/${rectifier_absl_version}.tar.gz)
set(rectifier_absl_sha256
    abfe2897f3a30edaa74bc34365afe3c2a3cd012091a97dc7e008f7016adcd5fe
    91ac87d30cc6d79f9ab974c51874a704de9c2647c40f6932597329a282217ba8)

# libexif as the distribution ships it: the release tarball and the
# distribution's security patches (all in the maker-note decoders, which
# every load of an EXIF block runs), applied in the order of their series.
set(rectifier_exif_version 0.6.24)
set(rectifier_exif_file libexif_${rectifier_exif_version}.orig.tar.gz)
set(rectifier_exif_url
    https://github.com/libexif/libexif/archive/refs/tags/libexif-0_6_24-release.tar.gz)
set(rectifier_exif_sha256 d3fb7c47829ec4d2def39aa38f4c35a0891763448a05dbf216a329a12bf198f9)
set(rectifier_exif_patches_file libexif_${rectifier_exif_version}-1+deb12u1.debian.tar.xz)
set(rectifier_exif_patches_url
    https://deb.debian.org/debian-security/pool/updates/main/libe/libexif/${rectifier_exif_patches_file})
set(rectifier_exif_patches_sha256 ddf8224fe0d54ab840e2f85f4e0a219103079b043ec59ca6f900d7476927e613)

# rectifier_source_tarball(OUT_DIR FILE URL SHA256...): the unpacked top folder of a pinned tarball.
function(rectifier_source_tarball out_var file url)
  set(hashes ${ARGN})
  set(work ${CMAKE_BINARY_DIR}/_deps)
  set(archive "")
  if(RECTIFIER_DEPS_DIR AND EXISTS ${RECTIFIER_DEPS_DIR}/${file})
    set(archive ${RECTIFIER_DEPS_DIR}/${file})
  else()
    set(archive ${work}/${file})
    if(NOT EXISTS ${archive})
      message(STATUS "Downloading ${url}")
      file(DOWNLOAD ${url} ${archive}.part STATUS status TLS_VERIFY ON)
      list(GET status 0 code)
      if(NOT code EQUAL 0)
        file(REMOVE ${archive}.part)
        message(FATAL_ERROR "Cannot download ${url}: ${status}. "
                "Put ${file} into a folder and pass it as -DRECTIFIER_DEPS_DIR=...")
      endif()
      file(RENAME ${archive}.part ${archive})
    endif()
  endif()
  file(SHA256 ${archive} actual)
  if(NOT actual IN_LIST hashes)
    message(FATAL_ERROR "${archive} has SHA-256 ${actual}, which is not the pinned ${hashes}")
  endif()
  set(unpacked ${work}/${actual})
  if(NOT EXISTS ${unpacked}/.unpacked)
    file(REMOVE_RECURSE ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${unpacked})
    file(TOUCH ${unpacked}/.unpacked)
  endif()
  file(GLOB top LIST_DIRECTORIES true ${unpacked}/*)
  list(FILTER top EXCLUDE REGEX "/\\.unpacked$")
  list(LENGTH top count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${archive} does not unpack into one folder")
  endif()
  set(${out_var} ${top} PARENT_SCOPE)
endfunction()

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

# libexif: its C sources compiled here (its own build is autotools), static
# and position-independent, without translations.
rectifier_source_tarball(rectifier_exif_dir ${rectifier_exif_file} ${rectifier_exif_url}
                         ${rectifier_exif_sha256})
rectifier_source_tarball(rectifier_exif_debian_dir ${rectifier_exif_patches_file}
                         ${rectifier_exif_patches_url} ${rectifier_exif_patches_sha256})
if(NOT EXISTS ${rectifier_exif_dir}/.patched)
  find_program(RECTIFIER_PATCH patch REQUIRED)
  file(STRINGS ${rectifier_exif_debian_dir}/patches/series exif_patches REGEX "^[^#]")
  foreach(p ${exif_patches})
    execute_process(COMMAND ${RECTIFIER_PATCH} -p1 -N -s -i ${rectifier_exif_debian_dir}/patches/${p}
                    WORKING_DIRECTORY ${rectifier_exif_dir} RESULT_VARIABLE patched)
    if(NOT patched EQUAL 0)
      message(FATAL_ERROR "libexif: ${p} does not apply")
    endif()
  endforeach()
  file(TOUCH ${rectifier_exif_dir}/.patched)
endif()
file(GLOB exif_sources ${rectifier_exif_dir}/libexif/*.c ${rectifier_exif_dir}/libexif/*/*.c)
set(exif_config ${CMAKE_BINARY_DIR}/_deps/exif-config)
file(WRITE ${exif_config}/private/config.h.in
     "#define GETTEXT_PACKAGE \"libexif-12\"\n#define LOCALEDIR \"\"\n#define HAVE_LOCALTIME_R 1\n")
configure_file(${exif_config}/private/config.h.in ${exif_config}/private/config.h COPYONLY)
# The header its configure writes for C libraries with <stdint.h>.
file(WRITE ${exif_config}/libexif/_stdint.h.in "#include <stdint.h>\n")
configure_file(${exif_config}/libexif/_stdint.h.in ${exif_config}/libexif/_stdint.h COPYONLY)
add_library(rectifier_exif STATIC ${exif_sources})
set_target_properties(rectifier_exif PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
target_include_directories(rectifier_exif PRIVATE ${exif_config}/private ${rectifier_exif_dir}/libexif)
target_include_directories(rectifier_exif SYSTEM PUBLIC ${rectifier_exif_dir} ${exif_config})
target_compile_options(rectifier_exif PRIVATE -w)
add_library(Exif::Exif ALIAS rectifier_exif)

# Abseil builds in our tree with our compiler, flags and toolchain; only the
# targets we link are compiled.
rectifier_source_tarball(rectifier_absl_dir ${rectifier_absl_file} ${rectifier_absl_url}
                         ${rectifier_absl_sha256})
set(ABSL_PROPAGATE_CXX_STD ON)
set(ABSL_ENABLE_INSTALL OFF)
set(ABSL_BUILD_TESTING OFF)
add_subdirectory(${rectifier_absl_dir} ${CMAKE_BINARY_DIR}/_deps/absl EXCLUDE_FROM_ALL)
# Its headers are someone else's: our warning flags are not for them.
set(RECTIFIER_ABSL_SYSTEM_INCLUDE ${rectifier_absl_dir})

# libjpeg-turbo's own build (with its SIMD) as an external project, since it
# does not build as a subproject; the toolchain is passed on.
rectifier_source_tarball(rectifier_jpeg_dir ${rectifier_jpeg_file} ${rectifier_jpeg_url}
                         ${rectifier_jpeg_sha256})
include(ExternalProject)
set(jpeg_prefix ${CMAKE_BINARY_DIR}/_deps/jpeg-install)
set(jpeg_library ${jpeg_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}jpeg${CMAKE_STATIC_LIBRARY_SUFFIX})
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type_upper)
set(jpeg_c_flags "${CMAKE_C_FLAGS} -ffunction-sections -fdata-sections")
if(CMAKE_BUILD_TYPE MATCHES "Asan|Tsan|Fuzz")
  # The codec's own reads and writes are checked too; it is optimised as a release.
  string(REGEX REPLACE "-O[0-9s]" "" sanitizer_flags "${CMAKE_C_FLAGS_${build_type_upper}}")
  string(APPEND jpeg_c_flags " ${sanitizer_flags}")
endif()
# x86 SIMD is assembled by nasm, which an Android build machine may lack. The
# SIMD paths give the same bytes as the C ones, so only speed is lost.
set(jpeg_require_simd ON)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  find_program(RECTIFIER_NASM NAMES nasm yasm)
  if(RECTIFIER_NASM)
    list(APPEND jpeg_args -DCMAKE_ASM_NASM_COMPILER=${RECTIFIER_NASM})
  else()
    message(WARNING "nasm not found: libjpeg-turbo is built without its x86 SIMD (slower, same results)")
    set(jpeg_require_simd OFF)
  endif()
endif()
list(APPEND jpeg_args
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${jpeg_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DCMAKE_C_FLAGS=${jpeg_c_flags}
  -DENABLE_SHARED=OFF
  -DENABLE_STATIC=ON
  -DWITH_TURBOJPEG=OFF
  -DREQUIRE_SIMD=${jpeg_require_simd})
foreach(var CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER CMAKE_C_COMPILER_TARGET CMAKE_SYSROOT
            CMAKE_SYSTEM_NAME CMAKE_SYSTEM_PROCESSOR CMAKE_SYSTEM_VERSION CMAKE_MAKE_PROGRAM
            CMAKE_ASM_NASM_COMPILER CMAKE_FIND_ROOT_PATH CMAKE_AR CMAKE_RANLIB
            ANDROID_ABI ANDROID_PLATFORM ANDROID_NDK ANDROID_STL ANDROID_ARM_MODE ANDROID_ARM_NEON
            CMAKE_ANDROID_ARCH_ABI CMAKE_ANDROID_NDK)
  if(DEFINED ${var} AND NOT "${${var}}" STREQUAL "")
    list(JOIN ${var} "|" value)
    list(APPEND jpeg_args -D${var}=${value})
  endif()
endforeach()
# Only the library and its headers: no programs, no documentation. Under make,
# $(MAKE) shares the parent's job slots.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(jpeg_build_command $(MAKE) jpeg-static)
else()
  set(jpeg_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target jpeg-static)
endif()
ExternalProject_Add(rectifier_libjpeg_turbo
  SOURCE_DIR ${rectifier_jpeg_dir}
  BINARY_DIR ${CMAKE_BINARY_DIR}/_deps/jpeg-build
  INSTALL_DIR ${jpeg_prefix}
  LIST_SEPARATOR |
  CMAKE_ARGS ${jpeg_args}
  BUILD_BYPRODUCTS ${jpeg_library}
  BUILD_COMMAND ${jpeg_build_command}
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/jconfig.h <SOURCE_DIR>/jpeglib.h
          <SOURCE_DIR>/jerror.h <SOURCE_DIR>/jmorecfg.h ${jpeg_prefix}/include
  COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/${CMAKE_STATIC_LIBRARY_PREFIX}jpeg${CMAKE_STATIC_LIBRARY_SUFFIX}
          ${jpeg_library}
  USES_TERMINAL_BUILD ON)
file(MAKE_DIRECTORY ${jpeg_prefix}/include ${jpeg_prefix}/lib)
add_library(rectifier_jpeg_static STATIC IMPORTED GLOBAL)
set_target_properties(rectifier_jpeg_static PROPERTIES
  IMPORTED_LOCATION ${jpeg_library}
  INTERFACE_INCLUDE_DIRECTORIES ${jpeg_prefix}/include)
add_dependencies(rectifier_jpeg_static rectifier_libjpeg_turbo)
add_library(JPEG::JPEG ALIAS rectifier_jpeg_static)
