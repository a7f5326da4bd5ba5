# The installable library: one archive (or shared object) libnsw holding
# every library's objects, the public headers under include/nsw/ (named
# <nsw/folder/header.h> with include/ on the include path), the
# programs, the manual pages, a CMake package (find_package(nsw) gives
# nsw::nsw) and a pkg-config file. The per-folder targets stay for the
# build itself.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(nsw_targets GLOBAL PROPERTY NSW_LIBRARY_TARGETS)
get_property(nsw_folders GLOBAL PROPERTY NSW_LIBRARY_FOLDERS)

add_library(nsw)
add_library(nsw::nsw ALIAS nsw)
set_target_properties(nsw PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME nsw)
foreach(target IN LISTS nsw_targets)
  target_sources(nsw PRIVATE $<TARGET_OBJECTS:${target}>)
endforeach()
# The headers the libraries list as public (PUBLIC_HEADERS), and no
# others, go to include/nsw/<folder>/, a sub-folder's (switch/dns) too.
# installed_headers.txt names every header the install puts under
# include/, one a line, for scripts/examples to compare with what it finds
# there.
nsw_check_public_headers()
get_property(nsw_public_headers GLOBAL PROPERTY NSW_PUBLIC_HEADERS)
foreach(folder IN LISTS nsw_folders)
  string(REPLACE "/" "_" view ${folder})
  target_include_directories(nsw PUBLIC
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include/public/${view}>)
endforeach()
set(nsw_installed_headers nsw/version.h)
foreach(header IN LISTS nsw_public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nsw/${folder})
  list(APPEND nsw_installed_headers nsw/${header})
endforeach()
target_include_directories(nsw PUBLIC
  $<BUILD_INTERFACE:${NSW_GENERATED_INCLUDE}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(FILES ${NSW_GENERATED_INCLUDE}/nsw/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nsw)
# The C interface's header sits at the top of the tree too: <nsw/nsw.h>.
if(TARGET nsw_capi)
  target_include_directories(nsw PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/capi/include>)
  install(FILES ${PROJECT_SOURCE_DIR}/capi/include/nsw/nsw.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nsw)
  list(APPEND nsw_installed_headers nsw/nsw.h)
endif()
list(SORT nsw_installed_headers)
list(JOIN nsw_installed_headers "\n" nsw_installed_text)
file(WRITE ${PROJECT_BINARY_DIR}/installed_headers.txt
     "${nsw_installed_text}\n")
# The public headers are C++20 (std::span, constinit): a user of nsw::nsw
# gets that standard without having to know it.
target_compile_features(nsw PUBLIC cxx_std_20)

# What the folders link from outside the project.
set(nsw_pc_requires "")
if(TARGET nsw_dst)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(nsw PRIVATE OpenSSL::Crypto)
  set(nsw_pc_requires "libcrypto")
endif()

# The static library's objects are C++: a program linked by the C compiler
# (a C program of <nsw/nsw.h>) needs the C++ runtime named.
set(nsw_pc_libs_private "")
if(NOT BUILD_SHARED_LIBS)
  target_link_libraries(nsw INTERFACE stdc++)
  set(nsw_pc_libs_private "-lstdc++")
endif()

if(BUILD_SHARED_LIBS)
  # Only the library's own names leave the shared object: the public calls
  # in namespace nsw and the C interface's nsw_ calls, not its private
  # helpers nor the C++ runtime's.
  target_link_options(nsw PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/nsw.map
    -Wl,--no-undefined)
  set_property(TARGET nsw APPEND PROPERTY
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/nsw.map)
endif()

install(TARGETS nsw EXPORT nswTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs by kind (nsw_program's INSTALL): the tools in bin/, the
# daemon in sbin/, the drivers of the tests and the demo in libexec/nsw/.
set(nsw_program_dirs
  bin ${CMAKE_INSTALL_BINDIR}
  sbin ${CMAKE_INSTALL_SBINDIR}
  libexec ${CMAKE_INSTALL_LIBEXECDIR}/nsw)
while(nsw_program_dirs)
  list(POP_FRONT nsw_program_dirs kind destination)
  get_property(programs GLOBAL PROPERTY NSW_PROGRAMS_${kind})
  if(programs)
    install(TARGETS ${programs} RUNTIME DESTINATION ${destination})
  endif()
endwhile()
# The pages of the files are named nsw-<file>.5, so none of them takes
# the place of the host's own page of a file of the same name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/man/
        DESTINATION ${CMAKE_INSTALL_MANDIR}
        FILES_MATCHING PATTERN "*.[1-9]")

set(nsw_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nsw)
install(EXPORT nswTargets NAMESPACE nsw:: DESTINATION ${nsw_cmake_dir})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/nswConfig.cmake.in
  ${PROJECT_BINARY_DIR}/nswConfig.cmake
  INSTALL_DESTINATION ${nsw_cmake_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/nswConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nswConfig.cmake
              ${PROJECT_BINARY_DIR}/nswConfigVersion.cmake
        DESTINATION ${nsw_cmake_dir})

# The prefix is found from where the file lies, so an installed tree that
# is moved (or installed with --prefix) still describes itself.
file(RELATIVE_PATH nsw_pc_to_prefix
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" nsw_pc_to_prefix "${nsw_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/nsw.pc.in
               ${PROJECT_BINARY_DIR}/nsw.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nsw.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
