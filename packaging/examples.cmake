# Builds the example program and the console sample from their source, against the
# camera maker's libvexlopi.so.1 where the system's loader finds it, and otherwise against
# the simulated one this package carries (the configure output says which):
#
#   sudo apt-get install cmake make g++ qt6-base-dev libqcustomplot-dev
#   cp -r /usr/share/doc/vexlopi-example/examples ~/vexlopi-example
#   cd ~/vexlopi-example && cmake -S . -B build && cmake --build build
#   build/vexlopi_sample                   with the maker's library
#   LD_LIBRARY_PATH=/usr/lib/vexlopi-example/simcam build/vexlopi_sample
#                                          with the simulated one
#
# The simulated library lives in the package's private folder, where the loader does not
# look. The programs carry no RUNPATH to it, which would hide a maker's library installed
# later: LD_LIBRARY_PATH names it for one run. Give another library's path with
# -DVEXLOPI_LIBRARY=/path/to/libvexlopi.so.1.
#
# The package suggests those build tools.
cmake_minimum_required(VERSION 3.25)
project(vexlopi_example LANGUAGES CXX)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra)

find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets PrintSupport)
find_package(QCustomPlotQt6 REQUIRED)
qt_standard_project_setup()

find_library(VEXLOPI_LIBRARY NAMES libvexlopi.so.1 DOC "The camera maker's libvexlopi.so.1")
set(VEXLOPI_SIMULATED_DIR /usr/lib/vexlopi-example/simcam CACHE PATH "The package's simulated libvexlopi.so.1")
if(VEXLOPI_LIBRARY)
    set(camera_library ${VEXLOPI_LIBRARY})
    message(STATUS "Camera library: the maker's ${camera_library}")
elseif(EXISTS ${VEXLOPI_SIMULATED_DIR}/libvexlopi.so.1)
    set(camera_library ${VEXLOPI_SIMULATED_DIR}/libvexlopi.so.1)
    message(STATUS "Camera library: the package's simulated ${camera_library}; the loader does not look "
                   "there: start the programs with LD_LIBRARY_PATH=${VEXLOPI_SIMULATED_DIR}")
else()
    message(FATAL_ERROR "Neither the maker's libvexlopi.so.1 nor the package's simulated one "
                        "(${VEXLOPI_SIMULATED_DIR}) was found; give its path with -DVEXLOPI_LIBRARY=")
endif()
add_library(vexlopi SHARED IMPORTED)
set_target_properties(vexlopi PROPERTIES IMPORTED_LOCATION ${camera_library})
# Which library runs is the loader's choice at every start, never a path built in.
set(CMAKE_SKIP_BUILD_RPATH ON)

add_executable(vexlopi_sample vexlopi_sample.cpp)
target_include_directories(vexlopi_sample PRIVATE src)
target_link_libraries(vexlopi_sample PRIVATE vexlopi)

qt_add_executable(vexlopi_example
    src/vexlopi_example.cpp
    src/unitlib.h
    src/unitmain.cpp src/unitmain.h src/unitmain.ui src/unitmain_presentation.cpp src/unitmain_screenreader.cpp
    src/unitinfo.cpp src/unitinfo.h src/unitinfo.ui
    src/support/defaulterror.cpp src/support/defaulterror.h
    src/support/eventhook.cpp src/support/eventhook.h
    src/support/fittext.cpp src/support/fittext.h
    src/camera/camerawords.cpp src/camera/camerawords.h
    src/camera/hextext.h
    src/camera/intconv.cpp src/camera/intconv.h src/camera/intconv_qstring.h
    src/camera/showntext.cpp src/camera/showntext.h
    src/camera/infotext.cpp src/camera/infotext.h
    src/support/lineprofilechart.cpp src/support/lineprofilechart.h
    src/support/screenreader.cpp src/support/screenreader.h
    src/support/startupguard.cpp src/support/startupguard.h
    src/support/usecclock.cpp src/support/usecclock.h)
qt_add_resources(vexlopi_example icon PREFIX / FILES vexlopi-example.svg)
target_include_directories(vexlopi_example PRIVATE src)
target_link_libraries(vexlopi_example PRIVATE Qt6::Widgets QCustomPlotQt6::QCustomPlotQt6 vexlopi)
