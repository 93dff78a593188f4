# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu against
# the arm64 multiarch packages (libgmp-dev:arm64, libgtest-dev:arm64); the
# tests and the program run under qemu-user. Used by .ci/aarch64.sh:
#   cmake -S . -B build/aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The arm64 loader and libraries live in the multiarch paths of /.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
# The arm64 .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
