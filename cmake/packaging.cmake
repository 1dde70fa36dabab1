# The release archive: what `cmake --install` puts in the prefix (`launcher`, `client` and the
# client's `assets/` side by side, nothing of the tests or benchmarks), at the archive's top.

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(kestrune_platform windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ)
  set(kestrune_platform linux-x86_64)
endif()
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR kestrune)
set(CPACK_PACKAGE_VERSION ${KESTRUNE_LAUNCHER_VERSION})
set(CPACK_PACKAGE_FILE_NAME kestrune-${KESTRUNE_LAUNCHER_VERSION}-${kestrune_platform})
# The launcher unpacks a release over its own folder: the entries stand at the archive's top.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# "<digest>  <file name>" beside the archive, the checksum file the launcher reads.
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
