# Cross build for 64-bit Raspberry Pi OS (arm64) from Debian's multiarch packages:
# the arm64 libraries sit in /usr/lib/aarch64-linux-gnu beside the host's, Qt's host
# tools (moc, uic) stay the host's, and tests run under qemu's user-mode emulation.
set(VEXLO_TRIPLET aarch64-linux-gnu)
set(VEXLO_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-multiarch.cmake)
