# The shared base's parts in plain C++: built into the Windows programs and tested natively as well.
set(POND_WINBASE_PURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/folder_removal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp
)
