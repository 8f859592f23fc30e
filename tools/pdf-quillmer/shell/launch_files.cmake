# Launch files and the single-instance lock. Included from this folder's CMakeLists.txt.
add_library(tarvex_launch_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/launch_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp)
target_link_libraries(tarvex_launch_files
  PUBLIC tarvex_core tarvex_base Threads::Threads
  PRIVATE fmt::fmt nlohmann_json::nlohmann_json tarvex_warnings)
tarvex_test(tarvex_launch_files_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_files_test.cpp
  LIBS tarvex_launch_files tarvex_testing)
