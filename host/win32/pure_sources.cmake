# The host's parts in plain C++: built into the Windows program and tested natively as well.
set(POND_HOST_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_text.cpp
)
