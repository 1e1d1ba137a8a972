# Shared part of the Debian multiarch cross toolchains. Expects VEXLO_TRIPLET and
# VEXLO_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[a-z0-9_]+" CMAKE_SYSTEM_PROCESSOR ${VEXLO_TRIPLET})
set(CMAKE_C_COMPILER ${VEXLO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VEXLO_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VEXLO_TRIPLET})

# Multiarch: no sysroot; search the target's library folder, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/${VEXLO_TRIPLET} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_PREFIX_PATH /usr/lib/${VEXLO_TRIPLET}/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VEXLO_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Qt's code generators are the host's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The target's loader and libraries are where multiarch put them (/lib and
# /usr/lib/TRIPLET), so qemu needs no prefix; -L would pick the cross libc instead.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLO_QEMU})
