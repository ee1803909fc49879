# CLI11 (Debian's libcli11-dev, header-only) for the programs' command lines:
# kvl_cli11. The Windows builds look for headers in the mingw-w64 root only,
# so they see the one CLI folder through a link of its own rather than the
# whole of the host's /usr/include.
find_path(KVL_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
set(kvl_cli11_root ${CMAKE_BINARY_DIR}/include-roots/kvl_cli11)
file(MAKE_DIRECTORY ${kvl_cli11_root})
if(NOT EXISTS ${kvl_cli11_root}/CLI)
  file(CREATE_LINK ${KVL_CLI11_INCLUDE}/CLI ${kvl_cli11_root}/CLI SYMBOLIC)
endif()
add_library(kvl_cli11 INTERFACE)
target_include_directories(kvl_cli11 SYSTEM INTERFACE ${kvl_cli11_root})
