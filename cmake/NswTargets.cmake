# Shared compile settings for every target of the project.

set(NSW_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
# Wire and address code handles byte arithmetic; conversions there must be
# explicit.
set(NSW_STRICT_WARNINGS -Wconversion -Wsign-conversion)

if(NSW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NSW_FUZZ needs clang (CXX=clang++)")
  endif()
  if(NOT NSW_SANITIZE)
    set(NSW_SANITIZE address,undefined)
  endif()
  # Coverage instrumentation for every target; only the fuzz targets link
  # libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NSW_SANITIZE)
  add_compile_options(-fsanitize=${NSW_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${NSW_SANITIZE})
endif()

function(nsw_warnings target)
  cmake_parse_arguments(ARG "STRICT" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${NSW_WARNINGS})
  if(ARG_STRICT)
    target_compile_options(${target} PRIVATE ${NSW_STRICT_WARNINGS})
  endif()
  if(NSW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# nsw_library(<folder> SOURCES ... DEPS ... [STRICT])
# Declares the static library nsw_<folder>; its public include root is the
# repository top, so headers are named "<folder>/<header>.h".
function(nsw_library folder)
  cmake_parse_arguments(ARG "STRICT" "" "SOURCES;DEPS" ${ARGN})
  set(target nsw_${folder})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_STRICT)
    nsw_warnings(${target} STRICT)
  else()
    nsw_warnings(${target})
  endif()
endfunction()

# nsw_program(<name> SOURCES ... DEPS ...)
function(nsw_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  nsw_warnings(${name})
endfunction()
