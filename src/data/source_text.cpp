/*
 * Cuts a source text into lines, walks a cursor over them, and turns words and hex digits into
 * checked values. The cursor starts before the first line, so a nextContent or nextRow that
 * succeeds must come before line() is read. The parsers only answer false on bad input; the caller
 * adds the message through fail, which throws a SourceError with the file and line.
 */
#include "data/source_text.h"

#include "data/picture_source.h"

SourceLines::SourceLines(const std::string& text, std::string fileName) : file_(std::move(fileName)) {
  std::size_t start = 0;
  // A final LF opens no further line: "a" LF gives one line, "a" LF LF gives two, the second
  // empty.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines_.push_back(std::move(l));
    start = end + 1;
  }
}

bool isCommentOrEmpty(const std::string& line) {
  if (!line.empty() && line[0] == '#') return true;
  return line.find_first_not_of(" \t") == std::string::npos;
}

std::size_t SourceLines::findContent(std::size_t from) const {
  while (from < lines_.size() && isCommentOrEmpty(lines_[from])) ++from;
  return from;
}

bool SourceLines::nextContent() {
  const std::size_t next = findContent(current_ + 1);
  if (next >= lines_.size()) {
    // Rests on the last line, so that a fail after the end of the file still names a line in it.
    current_ = lines_.empty() ? 0 : lines_.size() - 1;
    return false;
  }
  current_ = next;
  return true;
}

bool SourceLines::nextRow() {
  std::size_t next = current_ + 1;
  while (next < lines_.size() && !lines_[next].empty() && lines_[next][0] == '#') ++next;
  // Unlike nextContent, leaves the cursor where it was when no row follows.
  if (next >= lines_.size()) return false;
  current_ = next;
  return true;
}

bool SourceLines::peekContent() const { return findContent(current_ + 1) < lines_.size(); }

// Needs a peekContent that answered true; otherwise the index lies past the last line.
const std::string& SourceLines::peekLine() const { return lines_[findContent(current_ + 1)]; }

void SourceLines::fail(const std::string& message) const { fail(number(), message); }

void SourceLines::fail(int line, const std::string& message) const {
  throw SourceError(file_, line, message);
}

bool parseNumber(const std::string& s, int lo, int hi, int& out) {
  // Nine characters at most keep v within a 32-bit long, so the range check below sees the true
  // value.
  if (s.empty() || s.size() > 9) return false;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    i = 1;
    if (s.size() == 1) return false;
  }
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool parseHex(const std::string& s, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    // A pair may not be split: "1a 2b" gives 26 and 43, "1 a" is refused. Bytes read before a
    // failure stay in `out`.
    if (i + 1 >= s.size()) return false;
    const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string hexString(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    // Trailing blanks leave j equal to i, which must not add an empty word.
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}
