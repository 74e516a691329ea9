// The notice `--version` gives after the version, the game's and the data tool's alike.
#pragma once

inline constexpr const char* licenceNotice =
    "Copyright 2026 The KELDORAVINTH developers.\n"
    "This is free software under the GNU General Public License, version 2 or (at your option)\n"
    "any later version: you may share and change it under its terms. There is NO WARRANTY, to\n"
    "the extent permitted by law.\n";
