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
# Declares the static library of a folder: nsw_<folder>, with "/" in a
# nested folder's path written "_" (switch/irp is nsw_switch_irp). Headers
# are named <nsw/<folder>/<header>.h>, inside the tree as by users of an
# installed nsw. The folder's public headers are its top-level ones; headers
# in <folder>/detail/ are for the folder's own sources, and those in
# <folder>/internal/ for the library's other folders too. Each target sees
# its whole folder, and its users see only the public headers (through a
# directory of links made at configure time), so library code cannot reach
# another folder's private headers, nor the tests' support code.
function(nsw_library folder)
  cmake_parse_arguments(ARG "STRICT" "" "SOURCES;DEPS" ${ARGN})
  nsw_folder_target(${folder} target)
  add_library(${target} STATIC ${ARG_SOURCES})
  nsw_header_views(${folder} own_view public_view)
  target_include_directories(${target}
    PRIVATE ${own_view}
    PUBLIC $<BUILD_INTERFACE:${public_view}>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_STRICT)
    nsw_warnings(${target} STRICT)
  else()
    nsw_warnings(${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY NSW_LIBRARY_FOLDERS ${folder})
  nsw_pic_twin(${target})
endfunction()

# nsw_pic_twin(<target>): the folder's sources once more as position-
# independent objects, for a shared object made from them (the preload
# library) while the archives stay as they are. The twin is built only
# when something uses it, and compiles exactly as the archive does: its
# include directories, definitions and options are read from the archive
# target when the build is generated, so settings a folder adds after
# nsw_library reach it too. With BUILD_SHARED_LIBS the archives' own
# objects are position-independent already, and there is no twin.
function(nsw_pic_twin target)
  if(BUILD_SHARED_LIBS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  add_library(${target}_pic OBJECT EXCLUDE_FROM_ALL ${sources})
  set_target_properties(${target}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(property IN ITEMS INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                            COMPILE_OPTIONS)
    set_property(TARGET ${target}_pic PROPERTY ${property}
                 $<TARGET_PROPERTY:${target},${property}>)
  endforeach()
endfunction()

# nsw_pic_objects(<folder> <var>): the position-independent objects of a
# folder's library, as a list a target's sources can take.
function(nsw_pic_objects folder var)
  nsw_folder_target(${folder} target)
  if(NOT BUILD_SHARED_LIBS)
    set(target ${target}_pic)
  endif()
  set(${var} $<TARGET_OBJECTS:${target}> PARENT_SCOPE)
endfunction()

# nsw_folder_target(<folder> <var>): the library target of a folder.
function(nsw_folder_target folder var)
  string(REPLACE "/" "_" name ${folder})
  set(${var} nsw_${name} PARENT_SCOPE)
endfunction()

# nsw_header_views(<folder> <own-var> <public-var>): makes the two include
# roots of a folder under the build tree and returns their paths.
function(nsw_header_views folder own_var public_var)
  string(REPLACE "/" "_" name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include)
  set(own ${root}/own/${name})
  set(public ${root}/public/${name})
  file(REMOVE_RECURSE ${own} ${public})
  get_filename_component(parent ${own}/nsw/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent} ${public}/nsw/${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${own}/nsw/${folder}
       SYMBOLIC)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(header_name ${header} NAME)
    file(CREATE_LINK ${header} ${public}/nsw/${folder}/${header_name}
         SYMBOLIC)
  endforeach()
  # <folder>/internal/ holds what the library's other folders share but a
  # user never sees: visible to the targets that link the folder, never
  # installed.
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/internal)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/internal
         ${public}/nsw/${folder}/internal SYMBOLIC)
  endif()
  set(${own_var} ${own} PARENT_SCOPE)
  set(${public_var} ${public} PARENT_SCOPE)
endfunction()

# nsw_interface_headers(<target> <folder> <header>... DEPS ...): a
# header-only target that shows some of a folder's public headers and
# nothing else, for code below the folder's library that implements the
# interfaces those headers declare.
function(nsw_interface_headers target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(view ${PROJECT_BINARY_DIR}/include/interface/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view}/nsw/${folder})
  foreach(header IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header}
         ${view}/nsw/${folder}/${header} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${view}>)
  target_link_libraries(${target} INTERFACE ${ARG_DEPS})
endfunction()

# nsw_program(<name> SOURCES ... DEPS ...)
function(nsw_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  nsw_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY NSW_PROGRAMS ${name})
endfunction()

# The whole source tree as <nsw/...>, for code outside the library (tests,
# benchmarks, fuzz targets) that reaches a folder's private headers; such
# code also names its own shared helpers from the repository top
# ("tests/common/...").
set(NSW_TREE_VIEW ${PROJECT_BINARY_DIR}/include/tree)
file(REMOVE_RECURSE ${NSW_TREE_VIEW})
file(MAKE_DIRECTORY ${NSW_TREE_VIEW})
file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${NSW_TREE_VIEW}/nsw SYMBOLIC)

# nsw_tree_includes(<target> <PUBLIC|PRIVATE>)
function(nsw_tree_includes target scope)
  target_include_directories(${target} ${scope} ${NSW_TREE_VIEW}
                             ${PROJECT_SOURCE_DIR})
endfunction()

# The version header, <nsw/version.h>, is made from the project's version.
set(NSW_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include/generated)
set(NSW_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(NSW_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(NSW_VERSION_PATCH 0)
if(PROJECT_VERSION_PATCH)
  set(NSW_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
               ${NSW_GENERATED_INCLUDE}/nsw/version.h @ONLY)
