# Run by CPack between its staging install and the Debian package: the programs go where
# Debian keeps a game's programs, /usr/games. The game finds its bundled files all the same:
# share/keldoravinth beside the directory it is in.
set(root "${CPACK_TEMPORARY_DIRECTORY}/usr")
file(MAKE_DIRECTORY "${root}/games")
foreach(program keldoravinth keldoravinth-data)
  if(NOT EXISTS "${root}/bin/${program}")
    message(FATAL_ERROR "no usr/bin/${program} in the staging tree ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
  file(RENAME "${root}/bin/${program}" "${root}/games/${program}")
endforeach()
file(GLOB left "${root}/bin/*")
if(NOT left)
  file(REMOVE_RECURSE "${root}/bin")
endif()
