# The page's plain parts, built natively too so that the suite checks them: the browser's keys
# as PC keys, and the game directory's files.
add_library(keldoravinth_web_files STATIC
  ${CMAKE_SOURCE_DIR}/hosts/web/dom_keyboard.cpp ${CMAKE_SOURCE_DIR}/hosts/web/game_files.cpp)
target_link_libraries(keldoravinth_web_files PUBLIC keldoravinth_common)
target_link_libraries(keldoravinth_tests PRIVATE keldoravinth_web_files)

# The page itself in headless Chromium, against the headless runner (tests/web/page_test.mjs).
# It needs the web build (scripts/web build) and the test's node modules (scripts/web-test-deps);
# scripts/test makes both. Without emscripten's output, Chromium or the modules it is skipped
# and says why.
add_test(NAME WebPage.SameGameAsTheHeadlessRunner
  COMMAND node ${CMAKE_SOURCE_DIR}/tests/web/page_test.mjs
          --dist ${CMAKE_SOURCE_DIR}/build-web/dist --runner $<TARGET_FILE:keldoravinth>
          --scripts ${CMAKE_SOURCE_DIR}/tests/web/scripts)
set_tests_properties(WebPage.SameGameAsTheHeadlessRunner PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
