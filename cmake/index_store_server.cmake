# mediainspect_indexstore.dll: the SQLite index store as a COM in-process
# server of its own (Windows only; on Linux the tool links the store
# itself).  Built when the mingw-w64 SQLite of scripts/build-sqlite-mingw.sh
# is in MEDIAINSPECT_SQLITE_MINGW_DIR (sqlite3.h and libsqlite3.a), which
# scripts/test-wine.sh sets.  Exactly the four server exports (a .def file);
# SQLite and the C++ runtime are linked in statically.
set(MEDIAINSPECT_SQLITE_MINGW_DIR "" CACHE PATH
    "Directory with sqlite3.h and libsqlite3.a built for mingw-w64")
set(MEDIAINSPECT_HAVE_INDEX_STORE_SERVER OFF)
if(WIN32 AND MEDIAINSPECT_SQLITE_MINGW_DIR
   AND EXISTS ${MEDIAINSPECT_SQLITE_MINGW_DIR}/libsqlite3.a
   AND EXISTS ${MEDIAINSPECT_SQLITE_MINGW_DIR}/sqlite3.h)
  set(MEDIAINSPECT_HAVE_INDEX_STORE_SERVER ON)
  add_library(mediainspect_sqlite_mingw STATIC IMPORTED)
  set_target_properties(mediainspect_sqlite_mingw PROPERTIES
    IMPORTED_LOCATION ${MEDIAINSPECT_SQLITE_MINGW_DIR}/libsqlite3.a
    INTERFACE_INCLUDE_DIRECTORIES ${MEDIAINSPECT_SQLITE_MINGW_DIR})
  # The store with what it needs of src/ (path conversion); the checks
  # program links it too to read the database back.
  add_library(mediainspect_indexstore STATIC
    ${PROJECT_SOURCE_DIR}/src/indexstore/sqlite_index_store.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/path_conversion.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/path_conversion_win32.cpp)
  target_include_directories(mediainspect_indexstore
    PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(mediainspect_indexstore PUBLIC mediainspect_sqlite_mingw)
  mediainspect_warnings(mediainspect_indexstore)

  set(_com ${PROJECT_SOURCE_DIR}/src/com)
  set(_platform ${PROJECT_SOURCE_DIR}/src/platform)
  add_library(mediainspect_indexstore_com SHARED
    ${PROJECT_SOURCE_DIR}/src/indexstore/index_store_server_win32.cpp
    ${PROJECT_SOURCE_DIR}/src/indexstore/mediainspect_indexstore.def
    ${_com}/registration.cpp
    ${_com}/server_counters.cpp
    ${_platform}/registry.cpp
    ${_platform}/registry_win32.cpp
    ${_platform}/module_path.cpp
    ${_platform}/module_path_win32.cpp)
  set_target_properties(mediainspect_indexstore_com PROPERTIES
    OUTPUT_NAME mediainspect_indexstore PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/mediainspect)
  target_include_directories(mediainspect_indexstore_com PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(mediainspect_indexstore_com PRIVATE
    mediainspect_indexstore ole32 advapi32 uuid)
  mediainspect_warnings(mediainspect_indexstore_com)
endif()
