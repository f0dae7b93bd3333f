# make_large_vault stores a vault of many entries in a data folder, for the benchmark of the real
# program (bench/real_program_vault.sh) and the end-to-end test of a large vault. Both bench/ and
# tests/ include this file, so the tool is there when either is built; it is defined once, in
# build/bench where real_program_vault.sh looks for it.
include_guard(GLOBAL)
add_executable(make_large_vault ${CMAKE_CURRENT_LIST_DIR}/make_large_vault.cpp)
target_link_libraries(make_large_vault PRIVATE app_core Qt6::Core)
target_include_directories(make_large_vault PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(make_large_vault PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC ON)
brantholm_warnings(make_large_vault)
