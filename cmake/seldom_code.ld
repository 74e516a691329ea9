/* The code that a headless run, a replay or a tool seldom or never reaches (the player's game
   directory, save states, dumps, the settings file, the editors, sound files, error reports),
   laid out together before the rest of the program's code. The system maps a program's code
   some pages at a time around each page that runs: with the code that runs kept apart from the
   code that does not, a run holds fewer of the program's pages (docs/performance.md). Added to
   the linker's own layout with INSERT; where this file is not used, only the layout differs. */
SECTIONS
{
  .text.seldom :
  {
    *:game_dir.cpp.o(.text)
    *:save_state.cpp.o(.text)
    *:settings.cpp.o(.text)
    *:dump.cpp.o(.text)
    *:error_report.cpp.o(.text)
    *:input_file.cpp.o(.text)
    *:stage_editor.cpp.o(.text)
    *:picture_editor.cpp.o(.text)
    *:printer_listing.cpp.o(.text)
    *:failure_report.cpp.o(.text)
    *:speaker_render.cpp.o(.text)
    *:wav.cpp.o(.text)
  }
}
INSERT BEFORE .text;
