# Cross-build for arm64 (AArch64 Linux) with Debian's g++-aarch64-linux-gnu, against the arm64
# libraries that scripts/arm64-sysroot unpacks into build/arm64-sysroot. The C and C++ run
# time are the cross compiler's own (/usr/aarch64-linux-gnu); Qt's code generators (moc) are
# the build machine's. Test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

get_filename_component(QEL_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH "${QEL_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The libraries' own dependencies are found where the sysroot has them, at link and at run time.
set(qel_arm64_libs "${QEL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu:${QEL_ARM64_SYSROOT}/lib/aarch64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${qel_arm64_libs}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
  -E "LD_LIBRARY_PATH=${qel_arm64_libs}"
  -E "QT_PLUGIN_PATH=${QEL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/plugins")

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
