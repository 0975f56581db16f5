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
