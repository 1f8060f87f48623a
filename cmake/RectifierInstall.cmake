# The C++ package for desktop programs, from the install tree:
#   find_package(rectifier)  target_link_libraries(app rectifier::rectifier)
# librectifier_cpp.so holds the rooms of the library (the JNI library exports
# its natives only), and the rooms' headers are installed as
# include/rectifier/<room>/<name>.h, so that both <rectifier/image/image.h> and
# the headers' own "image/image.h" resolve. It links Debian's libraries, so only
# with RECTIFIER_DEPS=system, and not in the sanitizer builds; the package finds
# the Abseil that its headers use.
if(NOT RECTIFIER_DEPS STREQUAL "system" OR ANDROID OR CMAKE_BUILD_TYPE MATCHES "Asan|Tsan|Fuzz")
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The rooms: the static libraries that rectifier_core is made of.
set(rectifier_package_rooms "")
function(rectifier_collect_rooms target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    if(target IN_LIST rectifier_package_rooms)
      return()
    endif()
    list(APPEND rectifier_package_rooms ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
  else()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  foreach(link ${links})
    if(TARGET ${link} AND link MATCHES "^rectifier_")
      rectifier_collect_rooms(${link})
    endif()
  endforeach()
  set(rectifier_package_rooms ${rectifier_package_rooms} PARENT_SCOPE)
endfunction()
rectifier_collect_rooms(rectifier_core)

add_library(rectifier_cpp SHARED)
foreach(room ${rectifier_package_rooms})
  target_sources(rectifier_cpp PRIVATE $<TARGET_OBJECTS:${room}>)
  # Its headers, but neither the test-only reference loops' nor those that
  # the kernels share with them.
  get_target_property(dir ${room} SOURCE_DIR)
  file(RELATIVE_PATH room_path ${CMAKE_SOURCE_DIR} ${dir})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  list(FILTER headers EXCLUDE REGEX "_(reference|internal|test_support)\\.h$")
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rectifier/${room_path}
          COMPONENT rectifier_development)
endforeach()
target_link_libraries(rectifier_cpp
  PUBLIC absl::status absl::strings absl::str_format absl::log_severity
  PRIVATE JPEG::JPEG Exif::Exif Threads::Threads)
target_include_directories(rectifier_cpp INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/rectifier>)
target_compile_features(rectifier_cpp INTERFACE cxx_std_17)
set_target_properties(rectifier_cpp PROPERTIES
  EXPORT_NAME rectifier
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

install(TARGETS rectifier_cpp EXPORT rectifier_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT rectifier_runtime
        NAMELINK_COMPONENT rectifier_development)
set(rectifier_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rectifier)
install(EXPORT rectifier_targets NAMESPACE rectifier:: FILE rectifierTargets.cmake
        DESTINATION ${rectifier_package_dir} COMPONENT rectifier_development)
file(WRITE ${CMAKE_BINARY_DIR}/package/rectifierConfig.cmake
"include(CMakeFindDependencyMacro)
find_dependency(absl)
include(\${CMAKE_CURRENT_LIST_DIR}/rectifierTargets.cmake)
")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/rectifierConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/rectifierConfig.cmake
              ${CMAKE_BINARY_DIR}/package/rectifierConfigVersion.cmake
        DESTINATION ${rectifier_package_dir} COMPONENT rectifier_development)
if(TARGET rectifier)
  install(TARGETS rectifier RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rectifier_tool)
endif()

# A program of a few lines built against the installed tree (and nothing of
# the build tree), which reads the sample photo and finds its page.
if(RECTIFIER_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install_consumer_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/testing/install_consumer_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR}/testing/install_consumer ${CMAKE_CXX_COMPILER}
                   ${CMAKE_SOURCE_DIR}/samples/desk_page.jpg)
  set_tests_properties(install_consumer_test PROPERTIES LABELS install)
endif()
