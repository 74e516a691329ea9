# Run by CPack between its staging install and the Debian package: the programs go where
# Debian keeps a game's programs, /usr/games. The game finds its bundled files all the same:
# share/games/keldoravinth beside the directory it is in.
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
# CPack's strip keeps the compiler's notes, which an installed program has no use for; Debian's
# own packaging drops them the same way.
foreach(program games/keldoravinth games/keldoravinth-data libexec/keldoravinth/keldoravinth-window)
  execute_process(COMMAND "${CPACK_KV_STRIP}" --remove-section=.comment --remove-section=.note
                          "${root}/${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_KV_STRIP} failed on usr/${program}")
  endif()
endforeach()
