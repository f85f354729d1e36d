# Cross-build for 32-bit Windows with Debian's clang and lld, against the mingw-w64 i686
# headers and import libraries: a second compiler that keeps the sources to standard C++ and
# the Windows API.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CHKPK2_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CHKPK2_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${CHKPK2_TARGET})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Test programs link mingw's libstdc++ and libgcc, from the gcc cross compiler's own folder
# (the -posix one, which has the threads GoogleTest needs).
file(GLOB CHKPK2_GCC_LIB_DIRS /usr/lib/gcc/${CHKPK2_TARGET}/*-posix)
list(GET CHKPK2_GCC_LIB_DIRS 0 CHKPK2_GCC_LIB_DIR)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${CHKPK2_GCC_LIB_DIR}/include/c++ -isystem ${CHKPK2_GCC_LIB_DIR}/include/c++/${CHKPK2_TARGET}")
# gcc's -posix driver adds winpthreads by itself; clang needs it named (lld resolves archives
# in any order, so its place on the line does not matter).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CHKPK2_GCC_LIB_DIR} -lpthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CHKPK2_GCC_LIB_DIR}")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh")
