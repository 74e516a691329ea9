# The web build (emcmake cmake): the game and hosts/common built with em++ into one page,
# build-web/dist/, with the bundled data files beside it. Nothing here is built natively but
# the page's plain parts that the native tests check (hosts/web/web_tests.cmake).
#
# KV_GAME_DATA_DIR names the folder holding the data files the native build made
# (default: build/game of the source tree).
set(KV_GAME_DATA_DIR ${CMAKE_SOURCE_DIR}/build/game CACHE PATH "Where the native build put boards and castle.CGA")
set(KV_DATA_TOOL ${KV_GAME_DATA_DIR}/../keldoravinth-data CACHE FILEPATH "The native build's data tool, which draws the page's icons")
set(KV_DIST_DIR ${CMAKE_BINARY_DIR}/dist)

# The game is written as procedures that wait deep inside their calls; Asyncify lets those waits
# give the browser its frames, so the game's code stays as it is. The run ends with a C++
# exception, so exceptions are on everywhere.
foreach(lib keldoravinth_game keldoravinth_common)
  target_compile_options(${lib} PRIVATE -fexceptions)
endforeach()

file(GLOB KV_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(keldoravinth_web ${KV_WEB_SOURCES})
target_compile_options(keldoravinth_web PRIVATE -fexceptions)
target_link_libraries(keldoravinth_web PRIVATE keldoravinth_common)
set_target_properties(keldoravinth_web PROPERTIES
  OUTPUT_NAME keldoravinth SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${KV_DIST_DIR})
target_link_options(keldoravinth_web PRIVATE
  -fexceptions
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  # The memory is made by the script, so that the page can put the bundled files in place and
  # read the game directory back while the code is still being made ready.
  -sIMPORTED_MEMORY=1
  -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency
  -lidbfs.js)

# The page itself and the bundled files, copied beside the game.
set(KV_PAGE_FILES index.html page.js page.css speaker-worklet.js manifest.webmanifest)
set(KV_DIST_FILES "")
foreach(f ${KV_PAGE_FILES})
  add_custom_command(OUTPUT ${KV_DIST_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${f} ${KV_DIST_DIR}/${f}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${f} VERBATIM)
  list(APPEND KV_DIST_FILES ${KV_DIST_DIR}/${f})
endforeach()
foreach(f boards castle.CGA)
  add_custom_command(OUTPUT ${KV_DIST_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${KV_GAME_DATA_DIR}/${f} ${KV_DIST_DIR}/${f}
    DEPENDS ${KV_GAME_DATA_DIR}/${f} VERBATIM)
  list(APPEND KV_DIST_FILES ${KV_DIST_DIR}/${f})
endforeach()
# The icons of the installed page: the castle of the first story's menu entry, as on the desktop.
foreach(size 192 512)
  add_custom_command(OUTPUT ${KV_DIST_DIR}/icon-${size}.png
    COMMAND ${KV_DATA_TOOL} icon ${KV_GAME_DATA_DIR}/castle.CGA 1 4 ${size} ${KV_DIST_DIR}/icon-${size}.png
    DEPENDS ${KV_GAME_DATA_DIR}/castle.CGA VERBATIM)
  list(APPEND KV_DIST_FILES ${KV_DIST_DIR}/icon-${size}.png)
endforeach()
# The service worker names its cache after a digest of every file it keeps, so that a new build
# fills a cache of its own.
add_custom_command(OUTPUT ${KV_DIST_DIR}/sw.js
  COMMAND ${CMAKE_COMMAND} -DDIST=${KV_DIST_DIR} -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/sw.js
          -P ${CMAKE_CURRENT_LIST_DIR}/service_worker.cmake
  DEPENDS ${KV_DIST_FILES} keldoravinth_web ${CMAKE_CURRENT_LIST_DIR}/sw.js ${CMAKE_CURRENT_LIST_DIR}/service_worker.cmake
  VERBATIM)
add_custom_target(web_page ALL DEPENDS ${KV_DIST_FILES} ${KV_DIST_DIR}/sw.js)
