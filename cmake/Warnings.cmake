# Warnings for the project's own code. Outside libraries (Qt, GoogleTest, expat, ...) come in as
# imported targets, whose headers are system headers, so these warnings stay on our code.
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wcast-qual -Wnull-dereference
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wextra-semi>)

# gcc stays silent when the result of a virtual [[nodiscard]] call is dropped; clang does not, so the
# clang builds (sanitizers, fuzzers) make it an error: a status is handled or discarded with (void).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror=unused-result>)
endif()

option(HALVARD_WERROR "Treat warnings as errors" OFF)
if(HALVARD_WERROR)
  add_compile_options(-Werror)
endif()
