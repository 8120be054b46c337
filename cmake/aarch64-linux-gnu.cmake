# Cross-building the Linux program for arm64 with Debian's multiarch: the aarch64 compilers, the
# arm64 libraries beside the machine's own, the machine's Qt tools (moc, rcc), and tests run
# through qemu-user with the multiarch root as the arm64 system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Only the arm64 .pc files: the machine's own would hand the amd64 libraries to the linker.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(QT_HOST_PATH /usr)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)
