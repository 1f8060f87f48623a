# One layering probe, run by ctest as cmake -P: builds the probe's target and
# fails unless the outcome is the one expected. A forbidden include must fail
# to compile, and for the right reason: its header is not found.
# -DBUILD_DIR=... -DPROBE=<target> -DHEADER=<room/name.h> -DEXPECT=allowed|forbidden
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PROBE}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
get_filename_component(header_name ${HEADER} NAME)
string(REPLACE "." "\\." header_pattern ${header_name})
if(EXPECT STREQUAL "allowed")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROBE}: ${HEADER} may be included here, but the probe does not build:\n${output}")
  endif()
  message(STATUS "${PROBE}: ${HEADER} builds, as it may")
elseif(result EQUAL 0)
  message(FATAL_ERROR "${PROBE}: ${HEADER} is included against the layers, and it builds")
elseif(NOT output MATCHES "${header_pattern}[^\n]*(No such file|file not found)")
  message(FATAL_ERROR "${PROBE}: the build fails, but not because ${HEADER} is not found:\n${output}")
else()
  message(STATUS "${PROBE}: ${HEADER} is not found, as it must not be")
endif()
