# The game's data files, build/game/castle.CGA and build/game/boards, packed from the readable
# sources by the data tool. A picture set whose source is not there yet is a copy of set 1.
set(KV_GAME_DIR ${CMAKE_BINARY_DIR}/game)
file(GLOB KV_PICTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pictures/set[1-5].txt)
file(GLOB KV_STAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/stages/stage*.txt)
list(SORT KV_STAGE_SOURCES)

add_custom_command(
  OUTPUT ${KV_GAME_DIR}/castle.CGA
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_GAME_DIR}
  COMMAND keldoravinth-data pack-pictures ${KV_GAME_DIR}/castle.CGA --fill ${KV_PICTURE_SOURCES}
  DEPENDS keldoravinth-data ${KV_PICTURE_SOURCES}
  COMMENT "Packing the picture sets into game/castle.CGA"
  VERBATIM)
add_custom_command(
  OUTPUT ${KV_GAME_DIR}/boards
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_GAME_DIR}
  COMMAND keldoravinth-data pack-stages ${KV_GAME_DIR}/boards ${KV_STAGE_SOURCES}
  DEPENDS keldoravinth-data ${KV_STAGE_SOURCES}
  COMMENT "Packing the stages into game/boards"
  VERBATIM)
add_custom_target(game_data ALL DEPENDS ${KV_GAME_DIR}/castle.CGA ${KV_GAME_DIR}/boards)
