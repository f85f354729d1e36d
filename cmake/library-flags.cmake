# How CHKPK2.dll is compiled and linked: no C or C++ runtime, no exceptions, only the Windows
# DLLs it calls, entry point DllMain.
function(chkpk2_library_flags target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX /GS- /GR- /EHs-c- /O1)
        target_link_options(${target} PRIVATE /NODEFAULTLIB /ENTRY:DllMain /OPT:REF)
        target_link_libraries(${target} PRIVATE kernel32 user32 gdi32 advapi32)
    else()
        # Every frame stays well under the 4 KiB guard page (a larger one is an error), so no
        # stack probes are needed; without them calls push their arguments instead of storing
        # them, which makes the code about a fifth smaller. The library uses no SSE, so its
        # frames keep the 4-byte alignment 32-bit Windows guarantees instead of 16.
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Werror -Os -Wframe-larger-than=3072 -mno-stack-arg-probe
            $<$<CXX_COMPILER_ID:GNU>:-mpreferred-stack-boundary=2>
            $<$<CXX_COMPILER_ID:Clang>:-mstack-alignment=4>
            -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
            -fno-stack-protector -fno-ident -ffunction-sections)
        target_link_options(${target} PRIVATE
            -nostdlib -Wl,-e,_DllMain@12 -Wl,--gc-sections -s)
        # No libgcc either: a stack frame large enough to need a probe fails to link, which
        # keeps every frame under 4 KiB, as a CRT-free MSVC build needs.
        target_link_libraries(${target} PRIVATE kernel32 user32 gdi32 advapi32)
    endif()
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
