# The engine as a library for other programs: the same target names inside this tree
# (add_subdirectory) and from the installed package (find_package(Brindle)), the same
# <brindle/...> include spelling, a pkg-config file for builds without CMake, and the media
# packer that makes a program one file.

# Bottom layer last: the order a plain link line needs.
set(BRINDLE_PACKAGE_LIBRARIES program devices net pathfinding render3d frame system runtime platform)

add_library(brindle_engine INTERFACE)
set_target_properties(brindle_engine PROPERTIES EXPORT_NAME brindle)
add_library(Brindle::brindle ALIAS brindle_engine)
# Builds what `make install` installs: the libraries and the packer.
add_custom_target(brindle_libraries)
foreach(lib ${BRINDLE_PACKAGE_LIBRARIES})
  set_target_properties(brindle_${lib} PROPERTIES EXPORT_NAME ${lib})
  # The headers need C++20 of whoever includes them.
  target_compile_features(brindle_${lib} INTERFACE cxx_std_20)
  add_library(Brindle::${lib} ALIAS brindle_${lib})
  target_link_libraries(brindle_engine INTERFACE brindle_${lib})
  add_dependencies(brindle_libraries brindle_${lib})
endforeach()

# In the tree <brindle/frame/...> is the source folder itself, through a link.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include/brindle)
foreach(folder ${BRINDLE_PACKAGE_LIBRARIES})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_BINARY_DIR}/include/brindle/${folder} SYMBOLIC)
endforeach()

# The media packer (tools/sbx_pack.cpp): the game's media archive is made with it, and a
# program appends its media to its own executable with it, which then needs no media beside
# it. Brindle::sbx_pack in the tree as in the installed package (<prefix>/bin/sbx_pack); a
# project that adds the tree (no game, no install) builds it only when it uses it.
if(NOT BRINDLE_UNIT_ONLY)
  pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
  add_executable(sbx_pack ${PROJECT_SOURCE_DIR}/tools/sbx_pack.cpp)
  target_link_libraries(sbx_pack PRIVATE PkgConfig::LZO2)
  if(BRINDLE_GAME)
    # Beside the other tools that make the game's media.
    set_target_properties(sbx_pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
  elseif(NOT BRINDLE_INSTALL)
    set_target_properties(sbx_pack PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  add_executable(Brindle::sbx_pack ALIAS sbx_pack)
  add_dependencies(brindle_libraries sbx_pack)
endif()

if(NOT BRINDLE_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Brindle)

# Headers a program may include; test helpers stay in the tree. A program includes
# <brindle/runtime/engine_string.h>, and the headers name each other relative to themselves
# ("../runtime/engine_string.h"), so <prefix>/include is the one include folder.
set(targets brindle_engine)
foreach(folder ${BRINDLE_PACKAGE_LIBRARIES})
  list(APPEND targets brindle_${folder})
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(FILTER headers EXCLUDE REGEX "_testsupport\\.h$")
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brindle/${folder})
endforeach()
if(TARGET sbx_pack)
  list(APPEND targets sbx_pack)
endif()
install(TARGETS ${targets} EXPORT BrindleTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT BrindleTargets NAMESPACE Brindle:: DESTINATION ${package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrindleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/BrindleConfig.cmake INSTALL_DESTINATION ${package_dir})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/BrindleConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/BrindleConfig.cmake
  ${PROJECT_BINARY_DIR}/package/BrindleConfigVersion.cmake DESTINATION ${package_dir})

# brindle.pc names the prefix it is installed to, known only at install time
# (cmake --install --prefix).
set(pc_libs "")
foreach(lib ${BRINDLE_PACKAGE_LIBRARIES})
  string(APPEND pc_libs " -lbrindle_${lib}")
endforeach()
# FFmpeg's link flags as platform/CMakeLists.txt found them.
list(JOIN FFMPEG_LDFLAGS " " pc_ffmpeg_libs)
set(pc_file ${PROJECT_BINARY_DIR}/package/brindle.pc)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  set(libs \"${pc_libs}\")
  set(ffmpeg_libs \"${pc_ffmpeg_libs}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/brindle.pc.in\" \"${pc_file}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE FILES \"${pc_file}\")
")
