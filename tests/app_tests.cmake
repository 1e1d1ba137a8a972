# Window tests: the application's code as the program links it, on the offscreen
# platform, in a German locale (decimal comma) to prove numbers use "." regardless.
set(VEXLO_TEST_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
add_test(NAME generate_de_DE_locale
         COMMAND sh -c "mkdir -p '${VEXLO_TEST_LOCALE_DIR}' && localedef -i de_DE -f UTF-8 '${VEXLO_TEST_LOCALE_DIR}/de_DE.UTF-8' || test -f '${VEXLO_TEST_LOCALE_DIR}/de_DE.UTF-8/LC_NUMERIC'")
set_tests_properties(generate_de_DE_locale PROPERTIES FIXTURES_SETUP de_DE_locale)

function(vexlo_add_app_test name)
    vexlo_add_test(${name} SOURCES ${name}.cpp apptest.h LIBS vexlopi_app)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
        "LC_ALL=de_DE.UTF-8" "LOCPATH=${VEXLO_TEST_LOCALE_DIR}" "VEXLO_TEST_LOCALE=de_DE.UTF-8")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED de_DE_locale)
endfunction()

vexlo_add_test(tst_intconv SOURCES tst_intconv.cpp LIBS camerawords)
vexlo_add_test(tst_showntext SOURCES tst_showntext.cpp LIBS camerawords)
vexlo_add_test(tst_camerawords SOURCES tst_camerawords.cpp LIBS camerawords)
vexlo_add_app_test(tst_mainwindow)
vexlo_add_app_test(tst_settings)
vexlo_add_app_test(tst_i2c)
vexlo_add_app_test(tst_acquisition)
vexlo_add_app_test(tst_open)
# A program of its own holds a camera open beside the window.
target_compile_definitions(tst_open PRIVATE SIMCAM_READER="$<TARGET_FILE:simcam_reader>")
add_dependencies(tst_open simcam_reader)
set_property(TEST tst_open APPEND PROPERTY ENVIRONMENT "VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
vexlo_add_app_test(tst_info)
vexlo_add_app_test(tst_presentation)
vexlo_add_app_test(tst_chartresize)
vexlo_add_app_test(tst_screenreader)

# devsheet stands alone: its objects link into a module of their own with nothing but Qt
# and the camera library, every symbol resolved.
add_library(devsheet_alone SHARED $<TARGET_OBJECTS:devsheet>)
target_link_libraries(devsheet_alone PRIVATE camerawords Qt6::Widgets vexlopi::vexlopi)
target_link_options(devsheet_alone PRIVATE -Wl,--no-undefined)
set_target_properties(devsheet_alone PROPERTIES AUTOMOC OFF AUTOUIC OFF)

add_test(NAME devsheet_symbols
         COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<TARGET_OBJECTS:devsheet>" -DARCHIVE=$<TARGET_FILE:vexlopi_app>
                 -DPROGRAM=$<TARGET_FILE:vexlopi_example> -P ${CMAKE_CURRENT_SOURCE_DIR}/check_devsheet.cmake)

# The real program where no display can be reached: status 1 and a line that says so.
add_test(NAME no_display COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_display.sh $<TARGET_FILE:vexlopi_example>)
set_tests_properties(no_display PROPERTIES TIMEOUT 60 ENVIRONMENT "VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")

# The real program under a virtual X server, driven by xdotool, checked on a screenshot.
add_executable(e2e_profile_check e2e_profile_check.cpp profilecheck.h)
target_link_libraries(e2e_profile_check PRIVATE Qt6::Gui)
find_program(XVFB Xvfb)
find_program(XDOTOOL xdotool)
find_program(IMPORT import)
find_program(XPROP xprop)
if(XVFB AND XDOTOOL AND IMPORT AND XPROP)
    add_test(NAME e2e_window
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh 1280x800x24
                     ${CMAKE_CURRENT_SOURCE_DIR}/e2e_window.sh $<TARGET_FILE:vexlopi_example>
                     $<TARGET_FILE:e2e_profile_check> ${CMAKE_BINARY_DIR}/e2e)
    set_tests_properties(e2e_window PROPERTIES TIMEOUT 180
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
else()
    message(STATUS "Xvfb, xdotool, import or xprop missing: the end-to-end window test is not run")
endif()
# A program that dies at start is reported as such, at once, with its status and output.
add_test(NAME e2e_window_program_ended
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e_window.sh ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/dies_at_start.sh
                 /bin/false ${CMAKE_BINARY_DIR}/e2e-ended)
set_tests_properties(e2e_window_program_ended PROPERTIES TIMEOUT 30 ENVIRONMENT "VEXLO_EMULATOR="
    PASS_REGULAR_EXPRESSION "the program ended before the main window appeared, with status 127; its last lines of output:\n    starting\n    vexlopi_example: error while loading shared libraries")

# The window on real X screens that may be too small for it: 800 x 444 (the Pi's 7-inch
# display under its desktop panel), and 800 x 480 and 1280 x 720 at every usual display
# scale, each scale a process of its own (Qt reads it at start).
add_executable(tst_smallscreen tst_smallscreen.cpp apptest.h)
target_link_libraries(tst_smallscreen PRIVATE vexlopi_app Qt6::Test simcam_control)
target_include_directories(tst_smallscreen PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
if(XVFB)
    set(small_screens
        "small_screen|800x444|"
        "small_screen_800x480|800x480|"
        "small_screen_800x480_scale_1.25|800x480|QT_SCALE_FACTOR=1.25"
        "small_screen_800x480_font_dpi_128|800x480|QT_FONT_DPI=128"
        "small_screen_800x480_scale_1.5|800x480|QT_SCALE_FACTOR=1.5"
        "small_screen_800x480_scale_2|800x480|QT_SCALE_FACTOR=2"
        "small_screen_1280x720_scale_1.25|1280x720|QT_SCALE_FACTOR=1.25"
        "small_screen_1280x720_font_dpi_128|1280x720|QT_FONT_DPI=128"
        "small_screen_1280x720_scale_1.5|1280x720|QT_SCALE_FACTOR=1.5"
        "small_screen_1280x720_scale_2|1280x720|QT_SCALE_FACTOR=2")
    foreach(row IN LISTS small_screens)
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 name)
        list(GET row 1 size)
        list(GET row 2 scale)
        add_test(NAME ${name}
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh ${size}x24 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tst_smallscreen>)
        set_tests_properties(${name} PROPERTIES TIMEOUT 180
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;VEXLO_SIMCAM_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/${name};${scale}")
    endforeach()
endif()

# The real window on Wayland: a headless weston of its own, the window driven in-process,
# a live profile on the compositor's screenshot.
add_executable(tst_wayland tst_wayland.cpp apptest.h)
target_link_libraries(tst_wayland PRIVATE vexlopi_app Qt6::Test simcam_control)
target_include_directories(tst_wayland PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME wayland_window
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland_window.sh $<TARGET_FILE:tst_wayland> ${CMAKE_BINARY_DIR}/wayland)
set_tests_properties(wayland_window PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "VEXLO_SIMCAM_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/wayland_window;VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")
# Under LeakSanitizer, the window draws through shared memory without Qt's EGL buffer
# integration: Mesa's EGL drivers, unloaded at exit, leave allocations whose stacks name
# no module, so they cannot be suppressed by name. The widgets draw into shared memory
# either way.
if(CMAKE_CXX_FLAGS MATCHES "sanitize=address")
    set_property(TEST wayland_window APPEND PROPERTY ENVIRONMENT "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none")
endif()

# The real window as a screen reader sees it, through AT-SPI from outside (a D-Bus session
# of its own, the accessibility bus started on demand): every control named, the three
# clicks and the information dialog done through AT-SPI alone, under X11. Under Wayland
# the same tree is read but not driven: in Qt 6.4.2, a combo box's list opened there
# crashes Qt when the compositor offers no input device (a bare QComboBox does the same).
find_program(DBUS_RUN_SESSION dbus-run-session)
if(XVFB AND DBUS_RUN_SESSION AND EXISTS /usr/lib/python3/dist-packages/gi AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME atspi_window
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh 1280x800x24
                     ${CMAKE_CURRENT_SOURCE_DIR}/atspi_window.sh $<TARGET_FILE:vexlopi_example> ${CMAKE_BINARY_DIR}/atspi)
    set_tests_properties(atspi_window PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
    # The window worked with keys alone under Orca, its speech checked (skipped, 77, where
    # Orca cannot start, except in CI).
    add_test(NAME orca_window
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh 1280x800x24
                     ${CMAKE_CURRENT_SOURCE_DIR}/orca_window.sh $<TARGET_FILE:vexlopi_example> ${CMAKE_BINARY_DIR}/orca)
    set_tests_properties(orca_window PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77 RUN_SERIAL ON)
    add_test(NAME atspi_wayland_tree
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland_window.sh ${CMAKE_CURRENT_SOURCE_DIR}/atspi_window.sh
                     ${CMAKE_BINARY_DIR}/atspi-wayland $<TARGET_FILE:vexlopi_example> ${CMAKE_BINARY_DIR}/atspi-wayland tree)
    set_tests_properties(atspi_wayland_tree PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")
else()
    message(STATUS "Xvfb, dbus-run-session or python3-gi missing: the AT-SPI window test is not run")
endif()

# The launcher from a staged install (nothing installed on the machine), against hostile
# LD_LIBRARY_PATH and PATH values inherited from its caller.
if(VEXLO_SIMULATOR AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME launcher_paths COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/launcher_paths.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(launcher_paths PROPERTIES TIMEOUT 120)
endif()
add_test(NAME launcher_boards
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/launcher_boards.sh ${PROJECT_SOURCE_DIR}/packaging/vexlopi-example.sh.in)

# The source the package ships builds on its own, with the CMakeLists.txt it ships, against
# an installed camera library (here the simulated one).
if(VEXLO_SIMULATOR AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME examples_build
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/examples_build.sh ${CMAKE_BINARY_DIR})
    # Built with this tree's flags: a sanitizer build's library needs its runtime first.
    set_tests_properties(examples_build PROPERTIES TIMEOUT 600
        ENVIRONMENT "VEXLO_EXAMPLES_CXX_FLAGS=${CMAKE_CXX_FLAGS};VEXLO_EXAMPLES_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}")
endif()

# vexlopi-tool's subcommands, called in-process: output, status, failing calls, bad
# arguments refused before any call, streams that end with the camera closed.
vexlo_add_test(tst_tool SOURCES tst_tool.cpp LIBS vexlopi_toolcommands)
set_property(TEST tst_tool APPEND PROPERTY ENVIRONMENT "VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")

# The exit statuses of the real tool as a script sees them: signals, full and closed
# outputs, lost lines.
add_test(NAME tool_exits
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_exits.sh $<TARGET_FILE:vexlopi_tool> ${CMAKE_BINARY_DIR}/tool-exits)
set_tests_properties(tool_exits PROPERTIES TIMEOUT 180
    ENVIRONMENT "VEXLO_SIMCAM_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/tool_exits;VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")

# Line-scan images from the real tool, read back by Pillow and numpy and checked by pngcheck.
find_program(PNGCHECK pngcheck)
if(PNGCHECK AND EXISTS /usr/lib/python3/dist-packages/PIL AND EXISTS /usr/lib/python3/dist-packages/numpy)
    add_test(NAME tool_capture
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/capture.sh $<TARGET_FILE:vexlopi_tool> ${CMAKE_BINARY_DIR}/tool-capture)
    set_tests_properties(tool_capture PROPERTIES TIMEOUT 300
        ENVIRONMENT "VEXLO_SIMCAM_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/tool_capture;VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
else()
    message(STATUS "pngcheck, python3-pil or python3-numpy missing: the capture test is not run")
endif()

# The bash completion in a real interactive bash, typed into through tmux.
find_program(TMUX tmux)
if(TMUX AND EXISTS /usr/share/bash-completion/bash_completion)
    add_test(NAME tool_completion
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/completion.sh ${PROJECT_SOURCE_DIR}/packaging/vexlopi-tool.bash-completion)
    set_tests_properties(tool_completion PROPERTIES TIMEOUT 120)
else()
    message(STATUS "tmux or bash-completion missing: the completion test is not run")
endif()

# The README's walk-through with the real tool, one process per command, and a camera
# busy while another tool holds it.
add_test(NAME tool_walkthrough
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tool_walkthrough.sh $<TARGET_FILE:vexlopi_tool> ${CMAKE_BINARY_DIR}/tool-walkthrough)
set_tests_properties(tool_walkthrough PROPERTIES TIMEOUT 120
    ENVIRONMENT "VEXLO_SIMCAM_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/tool_walkthrough;VEXLO_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
