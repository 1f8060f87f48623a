# Tests of the layering: a file of one room that includes a header of a room
# it may not use must fail to compile; one that includes a header it may use
# must compile (so that the failures are not failures for another reason).

set(rectifier_layering_probe_script ${CMAKE_CURRENT_LIST_DIR}/RectifierLayeringProbe.cmake)

# rectifier_layering_probe(ROOM_TARGET HEADER allowed|forbidden)
function(rectifier_layering_probe target header expect)
  string(MAKE_C_IDENTIFIER "layering_${target}_${header}" probe)
  set(source ${CMAKE_BINARY_DIR}/layering/${probe}.cc)
  file(WRITE ${source}.new "#include \"${header}\"\n")
  configure_file(${source}.new ${source} COPYONLY)
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${probe} PRIVATE ${target})
  add_test(NAME ${probe}
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPROBE=${probe}
                   -DHEADER=${header} -DEXPECT=${expect}
                   -P ${rectifier_layering_probe_script})
  set_tests_properties(${probe} PROPERTIES LABELS layering RESOURCE_LOCK build_tree)
endfunction()

foreach(row
    # room               header                           expect
    "rectifier_detect    enhance/enhancement.h            forbidden"
    "rectifier_enhance   detect/line.h                    forbidden"
    "rectifier_rectify   enhance/enhancement.h            forbidden"
    "rectifier_image     detect/line.h                    forbidden"
    "rectifier_util      image/image.h                    forbidden"
    "rectifier_enhance   pipeline/enhancement_output.h    forbidden"
    "rectifier_detect    util/java/jni_helper.h           forbidden"
    "rectifier_detect    detect/accurate/accurate_detector.h forbidden"
    "rectifier_detect_accurate enhance/enhancement.h      forbidden"
    "rectifier_pipeline  jni/class_cache.h                forbidden"
    "rectifier_testing   detect/document_detector.h       forbidden"
    "rectifier_pdf       image/image.h                    forbidden"
    "rectifier_image     pdf/pdf_writer.h                 forbidden"
    "rectifier_track     detect/document_detector.h       forbidden"
    "rectifier_detect    image/filters.h                  allowed"
    "rectifier_detect_accurate detect/document_detector.h allowed"
    "rectifier_enhance   util/log.h                       allowed"
    "rectifier_track     image/orientation.h              allowed"
    "rectifier_pipeline  enhance/enhancement.h            allowed"
    "rectifier_jni       util/java/jni_helper.h           allowed"
    "rectifier_pdf       util/log.h                       allowed")
  string(REGEX REPLACE " +" ";" fields "${row}")
  rectifier_layering_probe(${fields})
endforeach()
