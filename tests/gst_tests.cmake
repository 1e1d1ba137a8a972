# The GStreamer element: under GStreamer's own harness in-process, and through
# gst-inspect-1.0, gst-launch-1.0 and OpenCV from outside.
pkg_check_modules(GST_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0>=1.22)
vexlo_add_test(tst_vexlopisrc SOURCES tst_vexlopisrc.cpp LIBS PkgConfig::GST_CHECK camerawords)
target_compile_definitions(tst_vexlopisrc PRIVATE VEXLO_GST_PLUGIN="$<TARGET_FILE:gstvexlopi>")
add_dependencies(tst_vexlopisrc gstvexlopisrc)
# The three front-ends of the acquisition core under one table of scenarios.
vexlo_add_test(tst_frontends SOURCES tst_frontends.cpp frontends.h heldreader.h harnessed.h toolrun.h LIBS PkgConfig::GST_CHECK vexlopi_toolcommands)
target_compile_definitions(tst_frontends PRIVATE VEXLO_GST_PLUGIN="$<TARGET_FILE:gstvexlopi>")
add_dependencies(tst_frontends gstvexlopisrc)
# Under an emulator the reader itself falls behind 20,000 lines/s: those checks know it.
foreach(test tst_vexlopisrc tst_frontends)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
endforeach()
# Only the plugin under test, with a registry of the test's own, scanned in-process (no
# scanner helper to start under an emulator).
foreach(test tst_vexlopisrc tst_frontends)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "GST_REGISTRY=${CMAKE_BINARY_DIR}/gst-registry/${test}.bin;GST_REGISTRY_FORK=no;GST_PLUGIN_SYSTEM_PATH_1_0=;GST_PLUGIN_PATH_1_0=")
endforeach()

# In a sanitizer build the programs that load the plugin (gst-launch-1.0, gst-inspect-1.0,
# Python) were built without the sanitizer: its runtime is loaded first. Their own leaks
# are not looked for; the element's are, in tst_vexlopisrc.
set(_vexlo_gst_sanitizer_env "")
if(CMAKE_CXX_FLAGS MATCHES "sanitize=address")
    set(_vexlo_preload "")
    foreach(runtime libasan.so libubsan.so)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                        OUTPUT_VARIABLE _vexlo_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        list(APPEND _vexlo_preload ${_vexlo_runtime})
    endforeach()
    list(JOIN _vexlo_preload ":" _vexlo_preload)
    set(_vexlo_gst_sanitizer_env "LD_PRELOAD=${_vexlo_preload};ASAN_OPTIONS=detect_leaks=0")
endif()

find_program(GST_LAUNCH gst-launch-1.0)
if(GST_LAUNCH AND NOT CMAKE_CROSSCOMPILING)
    foreach(check inspect png opencv scanview network interrupt library)
        add_test(NAME gst_${check}
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gst_pipelines.sh ${check} ${VEXLO_GST_PLUGIN_BUILD_DIR}
                         $<TARGET_FILE_DIR:vexlopi> ${CMAKE_BINARY_DIR}/gst-${check}
                         ${CMAKE_INSTALL_PREFIX}/${VEXLO_PROGRAM_DIR_REL}/simcam/libvexlopi.so.1)
        set_tests_properties(gst_${check} PROPERTIES TIMEOUT 180 ENVIRONMENT "${_vexlo_gst_sanitizer_env}")
    endforeach()
endif()
