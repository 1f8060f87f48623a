# rectifier_jni_headers: jni.h for the JNI layer. Android's sysroot has it; on
# a desktop it comes from the JDK (only the headers: the library never links
# the VM). With the tests, rectifier_jvm: libjvm, for C++ tests that host a VM.

add_library(rectifier_jni_headers INTERFACE)
if(ANDROID)
  return()
endif()

if(NOT DEFINED ENV{JAVA_HOME} AND EXISTS /usr/lib/jvm/default-java)
  set(ENV{JAVA_HOME} /usr/lib/jvm/default-java)
endif()
# jni.h is the same for every target of a JDK's OS, so a cross build takes the host's.
find_path(RECTIFIER_JNI_INCLUDE_DIR jni.h
  HINTS "$ENV{JAVA_HOME}/include" /usr/lib/jvm/default-java/include
  NO_CMAKE_FIND_ROOT_PATH)
find_path(RECTIFIER_JNI_MD_INCLUDE_DIR jni_md.h
  HINTS "${RECTIFIER_JNI_INCLUDE_DIR}/linux" "${RECTIFIER_JNI_INCLUDE_DIR}/darwin"
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT RECTIFIER_JNI_INCLUDE_DIR OR NOT RECTIFIER_JNI_MD_INCLUDE_DIR)
  message(FATAL_ERROR "jni.h not found: install a JDK or set JAVA_HOME "
          "(or RECTIFIER_JNI_INCLUDE_DIR and RECTIFIER_JNI_MD_INCLUDE_DIR)")
endif()
target_include_directories(rectifier_jni_headers SYSTEM INTERFACE
  ${RECTIFIER_JNI_INCLUDE_DIR} ${RECTIFIER_JNI_MD_INCLUDE_DIR})

if(RECTIFIER_BUILD_TESTS AND RECTIFIER_BUILD_JAVA AND NOT CMAKE_CROSSCOMPILING)
  find_library(RECTIFIER_JVM_LIBRARY jvm
    HINTS "$ENV{JAVA_HOME}/lib/server" "$ENV{JAVA_HOME}/jre/lib/server")
  if(NOT RECTIFIER_JVM_LIBRARY)
    message(FATAL_ERROR "libjvm not found: the JVM-hosted tests need a JDK (or RECTIFIER_BUILD_JAVA=OFF)")
  endif()
  add_library(rectifier_jvm INTERFACE)
  target_link_libraries(rectifier_jvm INTERFACE rectifier_jni_headers ${RECTIFIER_JVM_LIBRARY})
endif()
