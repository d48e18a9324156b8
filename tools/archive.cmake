# The media archive packer.
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
add_executable(sbx_pack ${CMAKE_CURRENT_SOURCE_DIR}/sbx_pack.cpp)
target_link_libraries(sbx_pack PRIVATE PkgConfig::LZO2)
