# Writes the linker's dynamic list of the program's own functions: every function that the given
# static libraries define as a strong global symbol, plus main. Only these go into the program's
# dynamic symbol table, where the error log finds the names of stack frames once the program is
# stripped; the C++ runtime's inline and template code that the libraries carry as weak symbols
# stays private, so it never takes the place of the shared runtime's own.
#   cmake -DNM=nm -DOUTPUT=file.list -DLIBRARIES="a.a;b.a" -P OwnSymbols.cmake
foreach(var NM OUTPUT LIBRARIES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "OwnSymbols.cmake needs -D${var}=...")
  endif()
endforeach()

set(symbols main)
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${library}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  # Lines read "name type value size"; type T is a strong definition in the text section.
  string(REGEX MATCHALL "[^\n]+ T [^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " T .*" "" name "${line}")
    list(APPEND symbols ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)

set(text "{\n")
foreach(name IN LISTS symbols)
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so that an unchanged list does not relink the program.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
