# How CHKPK2.dll and its companions are compiled and linked: no C or C++ runtime, no exceptions,
# only the Windows DLLs they call, each with its own entry point.

# The oldest Windows the DLL is meant to run on, as the NT version that the image header states
# for the operating system and the subsystem alike: 6.0 is Windows Vista. The file checks hold
# every imported function to it (tests/import-minimum-windows.txt).
set(CHKPK2_OLDEST_WINDOWS 6.0)

# The compile options of the library's code, wherever it is built in: the DLL and its companions
# (chkpk2.exe, CHKPK2MSI.dll) compile it, and their own code, alike. Every frame stays well under
# the 4 KiB guard page (a larger one is an error), so no stack probes are needed; without them
# calls push their arguments instead of storing them, which makes the code about a fifth smaller.
# The library uses no SSE, so its frames keep the 4-byte alignment 32-bit Windows guarantees
# instead of 16. mingw-w64's gcc keeps a frame pointer in every function unless told otherwise
# (clang does not at -Oz); nothing here walks the stack, and leaving it out makes the code about
# a sixteenth smaller.
set(CHKPK2_CODE_OPTIONS
    -Wall -Wextra -Werror -Wframe-larger-than=3072 -mno-stack-arg-probe
    $<$<CXX_COMPILER_ID:GNU>:-Os> $<$<CXX_COMPILER_ID:Clang>:-Oz>
    $<$<CXX_COMPILER_ID:GNU>:-mpreferred-stack-boundary=2> $<$<CXX_COMPILER_ID:GNU>:-fomit-frame-pointer>
    $<$<CXX_COMPILER_ID:Clang>:-mstack-alignment=4>
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-stack-protector -fno-ident -ffunction-sections)

# The Windows DLLs every image links; an image names any further ones. ntdll gives the one call
# that reads another process's parameters (its command line and current folder).
set(CHKPK2_SYSTEM_LIBRARIES kernel32 user32 gdi32 advapi32 ntdll)

# chkpk2_image(TARGET KIND DLL|EXE [ENTRY NAME] SUBSYSTEM windows|console SIZE_LIMIT BYTES
#              [OUTPUT_NAME NAME] [LIBRARIES DLL...] [OBJECTS OBJECT_LIBRARY...] SOURCES FILE...)
# Makes one image of the library: the DLL, or a companion that carries the library's code. A DLL
# is entered at DllMain; a program at ENTRY, a WINAPI function of no arguments. Both toolchains
# give the same hardened image: address-space layout randomisation with the base relocations
# kept, data execution prevention, and the "no structured exception handlers" mark (the code
# registers none: it is built without exceptions and links no runtime that would). The image is
# stamped with no link time, so two links of the same sources are the same bytes, and carries a
# correct checksum. OBJECTS are the object libraries whose code it carries (the library's own,
# chkpk2_code, always). SIZE_LIMIT is the image's budget, which the file checks hold it to.
function(chkpk2_image target)
    cmake_parse_arguments(IMAGE "" "KIND;ENTRY;SUBSYSTEM;SIZE_LIMIT;OUTPUT_NAME" "LIBRARIES;OBJECTS;SOURCES" ${ARGN})
    set(objects chkpk2_code ${IMAGE_OBJECTS})
    # Every image shows the running-copy dialog, in every language it has texts for.
    list(APPEND IMAGE_SOURCES ${CHKPK2_DIALOG_TEXTS_RC})
    if(IMAGE_KIND STREQUAL "DLL")
        add_library(${target} SHARED ${IMAGE_SOURCES})
        set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll"
            # The linker's own import library would name the exports undecorated; the DLL's is
            # made apart (cmake/import-library.cmake).
            ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linker-implib)
        # The entry function as the object file spells it: stdcall names carry a leading
        # underscore and the bytes of their arguments on 32-bit x86.
        set(entry _DllMain@12)
    elseif(IMAGE_KIND STREQUAL "EXE")
        add_executable(${target} ${IMAGE_SOURCES})
        set(entry _${IMAGE_ENTRY}@0)
    else()
        message(FATAL_ERROR "chkpk2_image: KIND is DLL or EXE, not '${IMAGE_KIND}'")
    endif()
    if(IMAGE_OUTPUT_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${IMAGE_OUTPUT_NAME})
    endif()
    set_target_properties(${target} PROPERTIES CHKPK2_SIZE_LIMIT ${IMAGE_SIZE_LIMIT})
    set_property(GLOBAL APPEND PROPERTY CHKPK2_IMAGES ${target})
    add_dependencies(${target} chkpk2_dialog_texts)
    target_link_libraries(${target} PRIVATE ${objects})

    string(REPLACE "." ";" version "${CHKPK2_OLDEST_WINDOWS}")
    list(GET version 0 major)
    list(GET version 1 minor)
    # GNU ld and lld's MinGW driver take the same options. Without these GNU ld would state
    # Windows 4.0 and the console subsystem, lld Windows 6.0 and the GUI one. Both mark a program
    # as aware of Terminal Services, as lld does by default (GNU ld does not). No libgcc either:
    # a stack frame large enough to need a probe fails to link.
    target_link_options(${target} PRIVATE
        -nostdlib -Wl,-e,${entry} -Wl,--gc-sections -s
        -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh -Wl,--no-insert-timestamp
        -Wl,--subsystem,${IMAGE_SUBSYSTEM}
        -Wl,--major-os-version,${major} -Wl,--minor-os-version,${minor}
        -Wl,--major-subsystem-version,${major} -Wl,--minor-subsystem-version,${minor}
        $<$<STREQUAL:${IMAGE_KIND},EXE>:-Wl,--tsaware>)
    set(libraries ${CHKPK2_SYSTEM_LIBRARIES} ${IMAGE_LIBRARIES})
    target_link_libraries(${target} PRIVATE ${libraries})
    # lld keeps the jump stub of every function of mingw-w64's import libraries that the image
    # imports, called or not; short import libraries of just the functions the objects call,
    # written before the link, give it only the stubs it needs (about 1 KiB less).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        chkpk2_short_import_libraries(${target} "${libraries}" "${objects}")
    endif()
    # lld writes no checksum; GNU ld's is rewritten with the same value.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/pe-checksum.sh $<TARGET_FILE:${target}>
        VERBATIM)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CHKPK2_ONE_DEFINITION_CHECK)
        chkpk2_one_definition_check(${target} "${IMAGE_KIND}" "${entry}" "${libraries}" "${objects}")
    endif()
endfunction()

# Short import libraries for a target linked by lld, made before it is linked
# (cmake/short-imports.sh) from its own objects and those of the object libraries it carries,
# for the DLLs named, in a folder of the target's own that its link searches first.
function(chkpk2_short_import_libraries target dlls objects)
    find_program(CHKPK2_LLVM_NM NAMES llvm-nm REQUIRED)
    find_program(CHKPK2_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
    find_library(CHKPK2_MINGW_KERNEL32 NAMES kernel32 REQUIRED)
    get_filename_component(mingw_lib_dir ${CHKPK2_MINGW_KERNEL32} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/short-imports/${target})
    set(object_files $<TARGET_OBJECTS:${target}>)
    foreach(library IN LISTS objects)
        list(APPEND object_files $<TARGET_OBJECTS:${library}>)
    endforeach()
    string(REPLACE ";" " " dll_words "${dlls}")
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/short-imports.sh ${CHKPK2_LLVM_NM} ${CHKPK2_LLVM_DLLTOOL}
                ${mingw_lib_dir} ${out} "${dll_words}" ${object_files}
        COMMAND_EXPAND_LISTS VERBATIM)
    target_link_options(${target} PRIVATE -L${out})
endfunction()

# The image's code linked once more with link-time optimisation, which lets gcc compare every
# type and function across the image's objects: two different records or functions of one name
# in one image (undefined behaviour that a plain link lets pass) fail the build. Nothing of this
# link is shipped.
function(chkpk2_one_definition_check target kind entry libraries objects)
    set(sources "")
    foreach(library IN LISTS objects ITEMS ${target})
        get_target_property(library_sources ${library} SOURCES)
        get_target_property(library_dir ${library} SOURCE_DIR)
        foreach(source IN LISTS library_sources)
            if(source MATCHES "\\.cpp$")
                get_filename_component(source ${source} ABSOLUTE BASE_DIR ${library_dir})
                list(APPEND sources ${source})
            endif()
        endforeach()
    endforeach()
    set(check ${target}_one_definition)
    if(kind STREQUAL "DLL")
        add_library(${check} SHARED ${sources})
    else()
        add_executable(${check} ${sources})
    endif()
    set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/one-definition
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/one-definition
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/one-definition)
    foreach(library IN LISTS objects)
        target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
        target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_options(${check} PRIVATE ${CHKPK2_CODE_OPTIONS} -flto -Wodr)
    target_link_options(${check} PRIVATE -flto -Wodr -Werror -nostdlib -Wl,-e,${entry})
    target_link_libraries(${check} PRIVATE ${libraries})
endfunction()

# Warnings as errors for the project's own programs (tests and tools), linked statically so that
# they need no mingw-w64 DLL at run time. They are optimised lightly: they spend their time in
# the library and in Wine, and -O1 compiles them in half the time -O3 takes.
function(chkpk2_program_flags target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -O1)
    target_link_options(${target} PRIVATE -static)
endfunction()
