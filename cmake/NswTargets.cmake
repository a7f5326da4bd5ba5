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

# nsw_library(<folder> [NAME <target>] SOURCES ... DEPS ...
#             [PRIVATE_DEPS ...] [PUBLIC_HEADERS ...] [STRICT])
# Declares the static library nsw_<folder> ("/" in a sub-folder's path
# becomes "_": switch/dns gives nsw_switch_dns), or <target> when NAME is
# given, so one folder may hold several libraries. Headers are named
# <nsw/<folder>/<header>.h>, inside the tree as by users of an installed
# nsw. PUBLIC_HEADERS lists the library's public headers, which lie at the
# top of the folder and are installed: the list says on purpose what a
# user may include, and a header at the top of a library folder that no
# list names stops the configuration. Headers in <folder>/detail/ are for
# the folder's own sources, and those in <folder>/internal/ for the
# library's other folders too; neither is installed. Each target sees its
# own folder's headers (not those of a library in a sub-folder), and its
# users see only the public and internal ones (through a directory of
# links made at configure time), so library code cannot reach another
# folder's private headers, nor the tests' support code. PRIVATE_DEPS are
# linked but their headers are not passed on to the target's users.
function(nsw_library folder)
  cmake_parse_arguments(ARG "STRICT" "NAME"
                        "SOURCES;DEPS;PRIVATE_DEPS;PUBLIC_HEADERS" ${ARGN})
  nsw_folder_target(${folder} target)
  if(ARG_NAME)
    set(target ${ARG_NAME})
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  nsw_header_views(${folder} own_view public_view
                   HEADERS ${ARG_PUBLIC_HEADERS})
  foreach(header IN LISTS ARG_PUBLIC_HEADERS)
    set_property(GLOBAL APPEND PROPERTY NSW_PUBLIC_HEADERS
                 ${folder}/${header})
  endforeach()
  target_include_directories(${target}
    PRIVATE ${own_view}
    PUBLIC $<BUILD_INTERFACE:${public_view}>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  if(ARG_STRICT)
    nsw_warnings(${target} STRICT)
  else()
    nsw_warnings(${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY NSW_LIBRARY_TARGETS ${target})
  get_property(folders GLOBAL PROPERTY NSW_LIBRARY_FOLDERS)
  if(NOT folder IN_LIST folders)
    set_property(GLOBAL APPEND PROPERTY NSW_LIBRARY_FOLDERS ${folder})
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# nsw_check_public_headers(): stops the configuration when a header at the
# top of a library folder is in no library's PUBLIC_HEADERS, or a listed
# one is missing; call it once every library is declared.
function(nsw_check_public_headers)
  get_property(folders GLOBAL PROPERTY NSW_LIBRARY_FOLDERS)
  get_property(listed GLOBAL PROPERTY NSW_PUBLIC_HEADERS)
  foreach(folder IN LISTS folders)
    file(GLOB present CONFIGURE_DEPENDS
         RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header IN LISTS present)
      if(NOT header IN_LIST listed)
        message(FATAL_ERROR "${header} is in no PUBLIC_HEADERS list: list "
                "it, or move it to ${folder}/detail/ or ${folder}/internal/")
      endif()
    endforeach()
  endforeach()
  foreach(header IN LISTS listed)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "PUBLIC_HEADERS names ${header}, which is missing")
    endif()
  endforeach()
endfunction()

# nsw_folder_target(<folder> <var>): the library target of a folder.
function(nsw_folder_target folder var)
  string(REPLACE "/" "_" name ${folder})
  set(${var} nsw_${name} PARENT_SCOPE)
endfunction()

# nsw_header_views(<folder> <own-var> <public-var> [HEADERS ...]): makes
# the two include roots of a folder under the build tree (once, however
# many libraries the folder holds), adds links to the HEADERS named (at the
# top of the folder) and returns their paths. Both roots hold links to
# single headers and to the detail/ and internal/ directories, never to the
# whole folder, so a sub-folder's headers stay out of its parent's views,
# and a header at the top of the folder is seen only when it is named.
function(nsw_header_views folder own_var public_var)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include)
  set(own ${root}/own/${name})
  set(public ${root}/public/${name})
  set(source ${PROJECT_SOURCE_DIR}/${folder})
  get_property(made GLOBAL PROPERTY NSW_HEADER_VIEWS)
  if(NOT folder IN_LIST made)
    set_property(GLOBAL APPEND PROPERTY NSW_HEADER_VIEWS ${folder})
    file(REMOVE_RECURSE ${own} ${public})
    file(MAKE_DIRECTORY ${own}/nsw/${folder} ${public}/nsw/${folder})
    if(IS_DIRECTORY ${source}/detail)
      file(CREATE_LINK ${source}/detail ${own}/nsw/${folder}/detail SYMBOLIC)
    endif()
    # <folder>/internal/ holds what the library's other folders share but a
    # user never sees: visible to the targets that link the folder, never
    # installed.
    if(IS_DIRECTORY ${source}/internal)
      file(CREATE_LINK ${source}/internal ${own}/nsw/${folder}/internal
           SYMBOLIC)
      file(CREATE_LINK ${source}/internal ${public}/nsw/${folder}/internal
           SYMBOLIC)
    endif()
  endif()
  foreach(header IN LISTS ARG_HEADERS)
    if(NOT EXISTS ${source}/${header} OR header MATCHES "/")
      message(FATAL_ERROR "${folder}: no public header ${header} at the top "
              "of the folder")
    endif()
    file(CREATE_LINK ${source}/${header} ${own}/nsw/${folder}/${header}
         SYMBOLIC)
    file(CREATE_LINK ${source}/${header} ${public}/nsw/${folder}/${header}
         SYMBOLIC)
  endforeach()
  set(${own_var} ${own} PARENT_SCOPE)
  set(${public_var} ${public} PARENT_SCOPE)
endfunction()

# nsw_program(<name> SOURCES ... DEPS ... [INSTALL bin|sbin|libexec])
# Where the program is installed: bin/ (the default) for the tools users
# run, sbin/ for a daemon an administrator starts, libexec/nsw/ for the
# drivers that only the tests and the demo run, off every user's PATH.
function(nsw_program name)
  cmake_parse_arguments(ARG "" "INSTALL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_INSTALL)
    set(ARG_INSTALL bin)
  endif()
  if(NOT ARG_INSTALL MATCHES "^(bin|sbin|libexec)$")
    message(FATAL_ERROR "nsw_program(${name}): INSTALL ${ARG_INSTALL}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  nsw_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY NSW_PROGRAMS_${ARG_INSTALL} ${name})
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
