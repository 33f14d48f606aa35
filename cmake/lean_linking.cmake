# Link options that shorten the start of a process: the dynamic loader's
# work (relocations, symbol lookups) and the pages it touches.  Used for the
# tool and for the component's shared library; not for the Windows build,
# whose linker and loader differ.
#   -ffunction-sections -fdata-sections with --gc-sections: code and data
#     nothing reaches (most of the statically linked C++ runtime) are left
#     out, and with them their relocations;
#   -O1, --hash-style=gnu: a smaller, faster symbol table for the loader;
#   -z pack-relative-relocs (DT_RELR, where the linker has it): the relative
#     relocations as a compact bitmap instead of 24 bytes each.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" MEDIAINSPECT_LINKER_HAS_RELR)

function(mediainspect_lean_linking target)
  if(WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,-O1 -Wl,--hash-style=gnu -Wl,--gc-sections)
  if(MEDIAINSPECT_LINKER_HAS_RELR)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()

# The sections --gc-sections can drop: one per function and object.
function(mediainspect_lean_sections target)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
endfunction()
