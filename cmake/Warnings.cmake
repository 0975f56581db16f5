# Warnings for the project's own code. Outside libraries (Qt, GoogleTest, expat, ...) come in as
# imported targets, whose headers are system headers, so these warnings stay on our code.
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wcast-qual -Wnull-dereference
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wextra-semi>)

option(HALVARD_WERROR "Treat warnings as errors" OFF)
if(HALVARD_WERROR)
  add_compile_options(-Werror)
endif()
