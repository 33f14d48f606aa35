# The Windows build uses the build machine's header-only packages (CLI11 and
# nlohmann_json).  Their CMake files name /usr/include, which also holds the
# build machine's C library headers; those must never shadow mingw-w64's, so
# the targets are pointed at a directory with links to the two header trees
# alone.
set(_staged ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_staged})
foreach(_target_dir IN ITEMS "CLI11::CLI11|CLI" "nlohmann_json::nlohmann_json|nlohmann")
  string(REPLACE "|" ";" _pair "${_target_dir}")
  list(GET _pair 0 _target)
  list(GET _pair 1 _dir)
  if(TARGET ${_target})
    get_target_property(_includes ${_target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(_include IN LISTS _includes)
      if(EXISTS ${_include}/${_dir} AND NOT EXISTS ${_staged}/${_dir})
        file(CREATE_LINK ${_include}/${_dir} ${_staged}/${_dir} SYMBOLIC)
      endif()
    endforeach()
    set_target_properties(${_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_staged})
  endif()
endforeach()
