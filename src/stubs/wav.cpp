// Placeholders until the window and the speaker rendering are built.
#include "machine/wav.h"
#include "machine/window.h"

#include <stdexcept>

std::unique_ptr<SpeakerSink> makeWavWriter(const std::string&, int) { return nullptr; }
std::unique_ptr<Host> makeWindowHost(const WindowOptions&) { throw std::runtime_error("no window yet"); }
void showErrorBox(const std::string&) {}
