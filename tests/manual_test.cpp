// The manual pages say what --help says: every option of the game and every command of the
// data tool has its entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/runner.h"

namespace {

// The page's text with roff's escaped hyphens as plain ones.
std::string page(const std::string& name) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/desktop/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str(), plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    plain += text[i];
  }
  return plain;
}

std::set<std::string> matches(const std::string& text, const std::regex& re) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1]);
  return found;
}

}  // namespace

TEST(Manual, TheGamesPageHasEveryOptionOfHelp) {
  const std::string man = page("keldoravinth.6");
  ASSERT_FALSE(man.empty());
  const std::set<std::string> options = matches(helpText(), std::regex(R"((--[a-z][a-z-]*))"));
  EXPECT_GT(options.size(), 25u);
  for (const std::string& o : options) EXPECT_NE(man.find(o), std::string::npos) << o << " is not in keldoravinth(6)";
  // And the settings keys of --help.
  for (const char* key : {"focus-pause", "pad-left-shoulder", "pad-guide", "volume"})
    EXPECT_NE(man.find(key), std::string::npos) << key;
}

TEST(Manual, TheDataToolsPageHasEveryCommand) {
  const std::string man = page("keldoravinth-data.1");
  std::FILE* p = popen((std::string(KV_BINARY_DIR) + "/keldoravinth-data --help").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string help;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) help.append(buf, n);
  pclose(p);
  const std::set<std::string> commands = matches(help, std::regex(R"(\n  ([a-z][a-z-]+) )"));
  EXPECT_GE(commands.size(), 7u) << help;
  for (const std::string& c : commands) EXPECT_NE(man.find(".BI " + c), std::string::npos) << c << " is not in keldoravinth-data(1)";
}
