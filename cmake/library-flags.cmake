# How CHKPK2.dll and its companions are compiled and linked: no C or C++ runtime, no exceptions,
# only the Windows DLLs they call, each with its own entry point.

# The oldest Windows the DLL is meant to run on, as the NT version that the image header states
# for the operating system and the subsystem alike: 6.0 is Windows Vista. The file checks hold
# every imported function to it (tests/import-minimum-windows.txt).
set(CHKPK2_OLDEST_WINDOWS 6.0)

# The compile options of the library's code, wherever it is built in: the DLL and its companions
# (chkpk2.exe, CHKPK2MSI.dll) compile it alike.
function(chkpk2_code_flags target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX /GS- /GR- /EHs-c- /O1)
    else()
        # Every frame stays well under the 4 KiB guard page (a larger one is an error), so no
        # stack probes are needed; without them calls push their arguments instead of storing
        # them, which makes the code about a fifth smaller. The library uses no SSE, so its
        # frames keep the 4-byte alignment 32-bit Windows guarantees instead of 16.
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Werror -Wframe-larger-than=3072 -mno-stack-arg-probe
            $<$<CXX_COMPILER_ID:GNU>:-Os> $<$<CXX_COMPILER_ID:Clang>:-Oz>
            $<$<CXX_COMPILER_ID:GNU>:-mpreferred-stack-boundary=2>
            $<$<CXX_COMPILER_ID:Clang>:-mstack-alignment=4>
            -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
            -fno-stack-protector -fno-ident -ffunction-sections)
    endif()
endfunction()

# Both toolchains give the same hardened image: address-space layout randomisation with the
# base relocations kept, data execution prevention, and the "no structured exception handlers"
# mark (the code registers none: it is built without exceptions and links no runtime that
# would). The image is stamped with no link time, so two links of the same sources are the same
# bytes, and carries a correct checksum. ENTRY names the entry function as the linker spells it
# (DllMain for a DLL; a program's own start function), SUBSYSTEM is windows or console; any
# further arguments are Windows import libraries the image links besides the four system DLLs.
function(chkpk2_image_flags target entry subsystem)
    string(REPLACE "." ";" version "${CHKPK2_OLDEST_WINDOWS}")
    list(GET version 0 major)
    list(GET version 1 minor)
    string(TOUPPER "${subsystem}" msvc_subsystem)
    if(MSVC)
        # /SAFESEH on an image whose objects register no handler (and with no load
        # configuration, as here without the runtime) makes the linker mark it NO_SEH;
        # /SAFESEH:NO would leave the mark off. /RELEASE writes the checksum, /Brepro a hash
        # of the image in place of the link time.
        target_link_options(${target} PRIVATE /NODEFAULTLIB /ENTRY:${entry} /OPT:REF
            /DYNAMICBASE /NXCOMPAT /SAFESEH /RELEASE /Brepro
            /SUBSYSTEM:${msvc_subsystem},${major}.${minor} /OSVERSION:${major}.${minor})
        target_link_libraries(${target} PRIVATE kernel32 user32 gdi32 advapi32 ${ARGN})
    else()
        # GNU ld and lld's MinGW driver take the same options. Without these GNU ld would state
        # Windows 4.0 and the console subsystem, lld Windows 6.0 and the GUI one. The entry
        # function is named as the object file spells it: stdcall and cdecl names carry a
        # leading underscore on 32-bit x86.
        target_link_options(${target} PRIVATE
            -nostdlib -Wl,-e,_${entry} -Wl,--gc-sections -s
            -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh -Wl,--no-insert-timestamp
            -Wl,--subsystem,${subsystem}
            -Wl,--major-os-version,${major} -Wl,--minor-os-version,${minor}
            -Wl,--major-subsystem-version,${major} -Wl,--minor-subsystem-version,${minor})
        # No libgcc either: a stack frame large enough to need a probe fails to link, which
        # keeps every frame under 4 KiB, as a CRT-free MSVC build needs.
        target_link_libraries(${target} PRIVATE kernel32 user32 gdi32 advapi32 ${ARGN})
        # lld keeps the jump stub of every function of mingw-w64's import libraries that the
        # image imports, called or not; short import libraries of just the functions the objects
        # call, written before the link, give it only the stubs it needs (about 1 KiB less).
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            chkpk2_short_import_libraries(${target} "kernel32 user32 gdi32 advapi32 ${ARGN}")
        endif()
        # lld writes no checksum; GNU ld's is rewritten with the same value.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/pe-checksum.sh $<TARGET_FILE:${target}>
            VERBATIM)
    endif()
endfunction()

# The DLL: the library's compile options and a hardened image entered at DllMain.
function(chkpk2_library_flags target)
    chkpk2_code_flags(${target})
    if(MSVC)
        chkpk2_image_flags(${target} DllMain windows)
    else()
        chkpk2_image_flags(${target} DllMain@12 windows)
    endif()
endfunction()

# Short import libraries for a target linked by lld, made before it is linked
# (cmake/short-imports.sh) from its own objects and those of the library's code it carries, for
# the DLLs named (a space-separated list), in a folder of the target's own that its link
# searches first.
function(chkpk2_short_import_libraries target dlls)
    find_program(CHKPK2_LLVM_NM NAMES llvm-nm REQUIRED)
    find_program(CHKPK2_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
    find_library(CHKPK2_MINGW_KERNEL32 NAMES kernel32 REQUIRED)
    get_filename_component(mingw_lib_dir ${CHKPK2_MINGW_KERNEL32} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/short-imports/${target})
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/short-imports.sh ${CHKPK2_LLVM_NM} ${CHKPK2_LLVM_DLLTOOL}
                ${mingw_lib_dir} ${out} "${dlls}" $<TARGET_OBJECTS:${target}> $<TARGET_OBJECTS:chkpk2_code>
        COMMAND_EXPAND_LISTS VERBATIM)
    target_link_options(${target} PRIVATE -L${out})
endfunction()

# Warnings as errors for the project's own programs (tests and tools).
function(chkpk2_program_flags target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
        target_link_options(${target} PRIVATE -static)
    endif()
endfunction()
