# Helpers that keep every module's CMakeLists.txt to a few lines.
#
#   vb_library(tonemap SOURCES a.cpp b.cpp DEPS Threads::Threads)
#     One static library per folder; its public headers live in the folder's include/ directory.
#
#   vb_shared_library(Security SOURCES a.cpp DEPS Foundation PRIVATE_DEPS OpenSSL::Crypto)
#     A platform library that programs open by path at run time (lib<name>.so in build/lib), plus
#     <name>_headers for code that reaches it only through dlopen. The static libraries it links must be
#     position-independent (platform/CMakeLists.txt says which).
#
#   vb_tests(tonemap SOURCES x_test.cpp DEPS tonemap [LABELS platform])
#     One GoogleTest program per library, tests named "tonemap.<Suite>.<Case>" and labelled "tonemap".
#
#   vb_bench(tonemap_bench SOURCES b.cpp DEPS tonemap)
#     A Google Benchmark program, built by default and never run by ctest.

function(vb_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

function(vb_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  # Everything it needs is inside it or in a system library: a missing symbol fails the link, not dlopen.
  # (Sanitizer runtimes live in the program, so a sanitized library keeps their symbols open.)
  if(NOT VB_SANITIZE AND NOT VB_TSAN)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name}_headers INTERFACE ${A_DEPS})
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

function(vb_tests name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  set(exe ${name}_tests)
  add_executable(${exe} ${A_SOURCES})
  target_link_libraries(${exe} PRIVATE ${A_DEPS} vb_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    VB_SOURCE_ROOT="${VB_SOURCE_ROOT}" VB_TESTDATA_DIR="${VB_TESTDATA_DIR}")
  if(name STREQUAL "toolkit" OR "platform" IN_LIST A_LABELS)
    add_dependencies(platform_toolkit_tests ${exe})
  endif()
  gtest_discover_tests(${exe}
    TEST_PREFIX "${name}."
    PROPERTIES LABELS "${name};${A_LABELS}"
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests flattens a list-valued LABELS property to its first element, so the extra labels
  # are set by a script that ctest runs after the discovered tests exist.
  if(A_LABELS)
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
    file(WRITE ${label_script} "
file(GLOB lists \"${CMAKE_CURRENT_BINARY_DIR}/${exe}[[]*_tests.cmake\")
foreach(f IN LISTS lists)
  file(STRINGS \"\${f}\" lines REGEX \"^add_test\\\\(\")
  foreach(line IN LISTS lines)
    if(line MATCHES \"^add_test\\\\(\\\\[=\\\\[([^]]+)\\\\]=\\\\]\")
      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES LABELS \"${name};${A_LABELS}\")
    endif()
  endforeach()
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endif()
endfunction()

function(vb_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    VB_SOURCE_ROOT="${VB_SOURCE_ROOT}" VB_TESTDATA_DIR="${VB_TESTDATA_DIR}")
endfunction()
