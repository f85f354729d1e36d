# The import library that hosts link against. Hosts declare the exports WINAPI, so their
# objects refer to decorated names such as _CheckOutBaskets@4; the library's export list maps
# plain names onto those symbols ("Name = Name@4 @ordinal"). From it this writes a decorated
# list ("Name@4 @ordinal") and lets dlltool make an import library that resolves the decorated
# names to the DLL's plain exports.
function(chkpk2_import_library target def_file out_lib)
    find_program(CHKPK2_DLLTOOL NAMES i686-w64-mingw32-dlltool llvm-dlltool REQUIRED)
    set(decorated ${CMAKE_CURRENT_BINARY_DIR}/chkpk2-decorated.def)
    add_custom_command(
        OUTPUT ${out_lib}
        COMMAND ${CMAKE_COMMAND} -DIN=${def_file} -DOUT=${decorated}
                -P ${PROJECT_SOURCE_DIR}/cmake/decorate-def.cmake
        COMMAND ${CHKPK2_DLLTOOL} -d ${decorated} -D CHKPK2.dll -l ${out_lib} -k
        DEPENDS ${def_file} ${PROJECT_SOURCE_DIR}/cmake/decorate-def.cmake
        COMMENT "Import library for hosts: ${out_lib}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${out_lib})
endfunction()
