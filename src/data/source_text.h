// Line reading and small value parsers shared by the picture and stage sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The lines of a source file (LF line ends; a CR before the LF is dropped). A line whose first
// character is '#' is a comment; a line of nothing but blanks is empty.
class SourceLines {
 public:
  SourceLines(const std::string& text, std::string fileName);

  // To the next line that is neither a comment nor empty; false at the end of the file.
  bool nextContent();
  // To the next line that is not a comment (an empty line counts); false at the end.
  bool nextRow();
  // Whether a further content line follows, and that line, without moving.
  bool peekContent() const;
  const std::string& peekLine() const;

  const std::string& line() const { return lines_[current_]; }
  int number() const { return static_cast<int>(current_) + 1; }
  const std::string& fileName() const { return file_; }

  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail(int line, const std::string& message) const;

 private:
  std::size_t findContent(std::size_t from) const;
  std::vector<std::string> lines_;
  std::string file_;
  std::size_t current_ = static_cast<std::size_t>(-1);
};

bool isCommentOrEmpty(const std::string& line);
// A decimal number in lo..hi, the whole string.
bool parseNumber(const std::string& s, int lo, int hi, int& out);
// Hex pairs, blanks between pairs allowed; appends to `out`.
bool parseHex(const std::string& s, std::vector<std::uint8_t>& out);
std::string hexString(const std::vector<std::uint8_t>& bytes);
// Blank-separated words of a line.
std::vector<std::string> splitWords(const std::string& line);
