# Checks the symbols of a built library with `nm -C`: every name in PRESENT must be defined in it,
# no name in ABSENT may appear at all. Run as `cmake -DNM=... -DLIBRARY=... -DPRESENT=a;b
# -DABSENT=c;d -P ProfileSymbols.cmake`.
execute_process(COMMAND "${NM}" -C "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm -C ${LIBRARY} failed: ${status}")
endif()
foreach(name IN LISTS PRESENT)
  if(NOT symbols MATCHES " T ${name}\\(")
    message(FATAL_ERROR "${LIBRARY} does not define ${name}")
  endif()
endforeach()
foreach(name IN LISTS ABSENT)
  if(symbols MATCHES "[ ]${name}\\(")
    message(FATAL_ERROR "${LIBRARY} carries ${name}")
  endif()
endforeach()
message(STATUS "${LIBRARY}: profile symbols as expected")
