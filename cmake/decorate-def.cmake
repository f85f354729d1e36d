# cmake -DIN=list.def -DOUT=decorated.def -P decorate-def.cmake
# Rewrites each export line "Name = Name@N @ordinal" as "Name@N @ordinal"; other lines stay.
file(STRINGS ${IN} lines)
set(out "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([ \t]*)[A-Za-z0-9_]+[ \t]*=[ \t]*([A-Za-z0-9_]+@[0-9]+)" "\\1\\2" line "${line}")
    string(APPEND out "${line}\n")
endforeach()
file(WRITE ${OUT} "${out}")
