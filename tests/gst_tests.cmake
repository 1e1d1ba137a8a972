# The GStreamer element: under GStreamer's own harness in-process, and through
# gst-inspect-1.0, gst-launch-1.0 and OpenCV from outside.
pkg_check_modules(GST_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0>=1.22)
vexlo_add_test(tst_vexlopisrc SOURCES tst_vexlopisrc.cpp LIBS PkgConfig::GST_CHECK camerawords)
target_compile_definitions(tst_vexlopisrc PRIVATE VEXLO_GST_PLUGIN="$<TARGET_FILE:gstvexlopi>")
target_include_directories(tst_vexlopisrc PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_dependencies(tst_vexlopisrc gstvexlopisrc)
# Only the plugin under test, with a registry of the test's own, scanned in-process (no
# scanner helper to start under an emulator).
set_property(TEST tst_vexlopisrc APPEND PROPERTY ENVIRONMENT
    "GST_REGISTRY=${CMAKE_BINARY_DIR}/gst-registry/tst_vexlopisrc.bin;GST_REGISTRY_FORK=no;GST_PLUGIN_SYSTEM_PATH_1_0=;GST_PLUGIN_PATH_1_0=;VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")

find_program(GST_LAUNCH gst-launch-1.0)
if(GST_LAUNCH AND NOT CMAKE_CROSSCOMPILING)
    foreach(check inspect png opencv scanview network interrupt library)
        add_test(NAME gst_${check}
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gst_pipelines.sh ${check} ${VEXLO_GST_PLUGIN_BUILD_DIR}
                         $<TARGET_FILE_DIR:vexlopi> ${CMAKE_BINARY_DIR}/gst-${check}
                         ${CMAKE_INSTALL_PREFIX}/${VEXLO_PROGRAM_DIR_REL}/simcam/libvexlopi.so.1)
        set_tests_properties(gst_${check} PROPERTIES TIMEOUT 180)
    endforeach()
endif()
