# Cross build for 32-bit Raspberry Pi OS (armhf, ARMv7 hard-float) from Debian's
# multiarch packages; see toolchain-aarch64-linux-gnu.cmake.
set(VEXLO_TRIPLET arm-linux-gnueabihf)
set(VEXLO_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-multiarch.cmake)
