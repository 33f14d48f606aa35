# The COM in-process server: mediainspect.dll on Windows, libmediainspect.so
# elsewhere.  It exports exactly DllGetClassObject, DllCanUnloadNow,
# DllRegisterServer and DllUnregisterServer (a .def file on Windows, a
# version script elsewhere) and nothing else of ours.  It is written next to
# the tool, where the tool's build-tree default looks for it.
include(${PROJECT_SOURCE_DIR}/cmake/lean_linking.cmake)
add_library(mediainspect_com SHARED $<TARGET_OBJECTS:mediainspect_objects>)
set_target_properties(mediainspect_com PROPERTIES
  OUTPUT_NAME mediainspect
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/mediainspect
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/mediainspect)
if(WIN32)
  set_target_properties(mediainspect_com PROPERTIES PREFIX "")
  target_sources(mediainspect_com PRIVATE ${PROJECT_SOURCE_DIR}/src/com/mediainspect.def)
  # DllMain replaces the default entry of the C runtime; the registry and
  # COM libraries are the system's.
  target_link_libraries(mediainspect_com PRIVATE ole32 advapi32 uuid)
else()
  set(_map ${PROJECT_SOURCE_DIR}/src/com/libmediainspect.map)
  target_link_options(mediainspect_com PRIVATE -Wl,--version-script=${_map} -Wl,--no-undefined)
  set_target_properties(mediainspect_com PROPERTIES LINK_DEPENDS ${_map})
  target_link_libraries(mediainspect_com PRIVATE ${CMAKE_DL_LIBS})
  # Calls between the component's own functions need not allow for another
  # library interposing them (the version script exports nothing else), so
  # the compiler may inline and call them directly.
  target_compile_options(mediainspect_objects PRIVATE -fno-semantic-interposition)
  mediainspect_lean_sections(mediainspect_objects)
  mediainspect_lean_linking(mediainspect_com)
  # The C++ runtime linked in (hidden by the version script), as in the
  # Windows DLL: a host that loads the library then binds none of the
  # runtime's thousands of symbols at load time, which is most of the cost
  # of loading it.  Not with the sanitizers, whose run-time libraries
  # expect the shared runtime.
  if(NOT MEDIAINSPECT_SANITIZE AND NOT MEDIAINSPECT_SANITIZE_THREAD AND NOT MEDIAINSPECT_FUZZ)
    target_link_options(mediainspect_com PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()
