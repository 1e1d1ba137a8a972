# Builds the example program from its source against the camera maker's libvexlopi.so.1
# installed on this machine:
#
#   cp -r /usr/share/doc/vexlopi-example/examples ~/vexlopi-example
#   cd ~/vexlopi-example && cmake -S . -B build && cmake --build build
#   build/vexlopi_example
#
# It needs cmake, g++, qt6-base-dev, libqcustomplot-dev and libqt6svg6. Give the library's
# path with -DVEXLOPI_LIBRARY=/path/to/libvexlopi.so.1 where the loader does not find it.
cmake_minimum_required(VERSION 3.25)
project(vexlopi_example LANGUAGES CXX)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra)

find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets PrintSupport)
find_package(QCustomPlotQt6 REQUIRED)
qt_standard_project_setup()

find_library(VEXLOPI_LIBRARY NAMES libvexlopi.so.1 REQUIRED DOC "The camera maker's libvexlopi.so.1")
add_library(vexlopi SHARED IMPORTED)
set_target_properties(vexlopi PROPERTIES IMPORTED_LOCATION ${VEXLOPI_LIBRARY})

qt_add_executable(vexlopi_example
    src/vexlopi_example.cpp
    src/unitlib.h
    src/unitmain.cpp src/unitmain.h src/unitmain.ui src/unitmain_presentation.cpp
    src/unitinfo.cpp src/unitinfo.h src/unitinfo.ui
    src/support/comboboxname.cpp src/support/comboboxname.h
    src/support/defaulterror.cpp src/support/defaulterror.h
    src/support/eventhook.cpp src/support/eventhook.h
    src/support/fittext.cpp src/support/fittext.h
    src/support/hextext.h
    src/support/intconv.cpp src/support/intconv.h src/support/intconv_qstring.h
    src/support/libtext.h
    src/support/lineprofilechart.cpp src/support/lineprofilechart.h
    src/support/startupguard.cpp src/support/startupguard.h
    src/support/usecclock.cpp src/support/usecclock.h)
qt_add_resources(vexlopi_example icon PREFIX / FILES vexlopi-example.svg)
target_include_directories(vexlopi_example PRIVATE src)
target_link_libraries(vexlopi_example PRIVATE Qt6::Widgets QCustomPlotQt6::QCustomPlotQt6 vexlopi)
