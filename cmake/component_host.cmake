# The tool is a host of the component: it does not link it, but finds the
# library through the registry (or --library) and loads it at run time.  It
# compiles the few platform sources a host needs (path conversion; on POSIX
# systems the reader of the file-backed registry) and sees the public
# headers.
target_sources(mediainspect PRIVATE
  component_loader.cpp
  register_command.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/path_conversion.cpp)
target_include_directories(mediainspect PRIVATE
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
if(WIN32)
  target_sources(mediainspect PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/path_conversion_win32.cpp)
  target_link_libraries(mediainspect PRIVATE ole32 uuid)
  include(${PROJECT_SOURCE_DIR}/cmake/host_header_packages.cmake)
else()
  target_sources(mediainspect PRIVATE
    ${PROJECT_SOURCE_DIR}/src/platform/path_conversion_posix.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/registry.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/registry_posix.cpp)
  target_link_libraries(mediainspect PRIVATE ${CMAKE_DL_LIBS})
  include(${PROJECT_SOURCE_DIR}/cmake/lean_linking.cmake)
  mediainspect_lean_sections(mediainspect)
  mediainspect_lean_linking(mediainspect)
  # The C++ runtime linked in: binding the shared runtime's symbols at
  # start-up took most of the tool's start (about 1.7 million of its 3.7
  # million instructions for --help).  Not with the sanitizers.
  if(NOT MEDIAINSPECT_SANITIZE AND NOT MEDIAINSPECT_SANITIZE_THREAD AND NOT MEDIAINSPECT_FUZZ)
    target_link_options(mediainspect PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()
# The library is built beside the tool, where `mediainspect register` finds
# it by default.
add_dependencies(mediainspect mediainspect_com)
