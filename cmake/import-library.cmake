# The import library that hosts link against. Hosts declare the exports WINAPI, so their
# objects refer to decorated names such as _CheckOutBaskets@4; the library's export list maps
# plain names onto those symbols ("Name = Name@4 @ordinal"). From it this writes a decorated
# list ("Name@4 @ordinal") and lets dlltool make an import library that resolves the decorated
# names to the DLL's plain exports.
# dlltool names the library's internal symbols and members after the path it is given to write,
# so it runs in the output folder with the bare file name: the library then holds no path of the
# build machine.
function(chkpk2_import_library target def_file out_lib)
    find_program(CHKPK2_DLLTOOL NAMES i686-w64-mingw32-dlltool llvm-dlltool REQUIRED)
    set(decorated ${CMAKE_CURRENT_BINARY_DIR}/chkpk2-decorated.def)
    get_filename_component(out_dir ${out_lib} DIRECTORY)
    get_filename_component(out_name ${out_lib} NAME)
    add_custom_command(
        OUTPUT ${out_lib}
        COMMAND ${CMAKE_COMMAND} -DIN=${def_file} -DOUT=${decorated}
                -P ${PROJECT_SOURCE_DIR}/cmake/decorate-def.cmake
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND ${CMAKE_COMMAND} -E chdir ${out_dir}
                ${CHKPK2_DLLTOOL} -d ${decorated} -D CHKPK2.dll -l ${out_name} -k
        DEPENDS ${def_file} ${PROJECT_SOURCE_DIR}/cmake/decorate-def.cmake
        COMMENT "Import library for hosts: ${out_lib}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${out_lib})
endfunction()
