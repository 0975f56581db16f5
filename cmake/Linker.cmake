# LLVM's linker where the compiler can use it: it links a test program in about a quarter of the
# CPU time of the GNU linker, and CI links a few hundred programs in each build folder.
option(HALVARD_USE_LLD "Link with lld (-fuse-ld=lld) when the compiler supports it" ON)
if(HALVARD_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" HALVARD_LINKER_LLD_WORKS)
  if(HALVARD_LINKER_LLD_WORKS)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Thin static archives: each library's archive holds the paths of its objects and their symbol
# index, not copies of them, and one `ar` run writes both (ar's q rebuilds the index, so no
# ranlib). Nothing installs or copies an archive; the programs link in the build folder.
# The archive is removed first with the shell's rm, which starts in a fraction of the time of
# `cmake -E rm` (a build writes well over a hundred archives).
option(HALVARD_THIN_ARCHIVES "Write the static libraries as thin archives" ON)
if(HALVARD_THIN_ARCHIVES)
  foreach(lang C CXX)
    set(CMAKE_${lang}_CREATE_STATIC_LIBRARY "rm -f <TARGET>" "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()
