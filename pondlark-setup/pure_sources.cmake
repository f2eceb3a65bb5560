# The uninstaller's parts in plain C++: built into the Windows program and tested natively as well.
set(POND_SETUP_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/credential_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switches.cpp
)
