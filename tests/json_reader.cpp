/*
 * Parses JSON text by recursive descent into a tree of Json nodes, and looks up members and
 * elements in that tree. One cursor moves forward through the text; parsing a value calls itself
 * for whatever is nested and leaves the cursor just after what it took. A fault in the text ends
 * the parse with an exception that carries the byte offset, and looking up an absent member or
 * element throws as well.
 */
#include "json_reader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Refers to the caller's text without copying it, so the string must outlive the reader.
struct Reader {
  const std::string& s;
  std::size_t p = 0;

  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("JSON at " + std::to_string(p) + ": " + what);
  }
  void blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  char peek() {
    blanks();
    if (p >= s.size()) fail("unexpected end");
    return s[p];
  }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected ") + c);
    ++p;
  }
  // Advances p while matching, so a failure reports the first wrong character. What follows the
  // literal is left to the caller: truex fails there, at the x.
  void word(const char* w, Json& v, Json::Type t, double n) {
    for (const char* q = w; *q; ++q, ++p)
      if (p >= s.size() || s[p] != *q) fail("bad literal");
    v.type = t;
    v.num = n;
  }

  std::string text() {
    expect('"');
    std::string out;
    for (;;) {
      if (p >= s.size()) fail("unterminated string");
      // Unsigned, because a byte of 0x80 or more in a signed char would be negative and pass for a
      // control character.
      unsigned char c = static_cast<unsigned char>(s[p++]);
      if (c == '"') return out;
      if (c < 32) fail("raw control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (p >= s.size()) fail("bad escape");
      char e = s[p++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (p + 4 > s.size()) fail("short \\u escape");
          char* end = nullptr;
          std::string hex = s.substr(p, 4);
          long code = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) fail("bad \\u escape");
          if (code > 0xff) fail("test reader takes code points up to 255 only");
          out += static_cast<char>(code);
          p += 4;
          break;
        }
        default: fail("bad escape");
      }
    }
  }

  Json value() {
    Json v;
    char c = peek();
    if (c == '{') {
      ++p;
      v.type = Json::object;
      // The empty object is settled before the loop, so a name must follow each comma and {"a":1,}
      // fails.
      if (peek() == '}') {
        ++p;
        return v;
      }
      for (;;) {
        std::string name = text();
        expect(':');
        if (v.members.count(name)) fail("repeated member " + name);
        v.order.push_back(name);
        v.members[name] = value();
        if (peek() == ',') {
          ++p;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      ++p;
      v.type = Json::array;
      if (peek() == ']') {
        ++p;
        return v;
      }
      for (;;) {
        v.items.push_back(value());
        if (peek() == ',') {
          ++p;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.type = Json::string;
      v.str = text();
      return v;
    }
    if (c == 't') return word("true", v, Json::boolean, 1), v;
    if (c == 'f') return word("false", v, Json::boolean, 0), v;
    if (c == 'n') return word("null", v, Json::null, 0), v;
    std::size_t start = p;
    if (s[p] == '-') ++p;
    if (p >= s.size() || s[p] < '0' || s[p] > '9') fail("bad value");
    while (p < s.size() && ((s[p] >= '0' && s[p] <= '9') || s[p] == '.' || s[p] == 'e' ||
                            s[p] == 'E' || s[p] == '+' || s[p] == '-'))
      ++p;
    char* end = nullptr;
    std::string n = s.substr(start, p - start);
    v.num = std::strtod(n.c_str(), &end);
    // The scan above is loose and strtod decides: in 1.2.3 it stops after 1.2, short of the end,
    // and the number is refused.
    if (end != n.c_str() + n.size()) fail("bad number");
    v.type = Json::number;
    return v;
  }
};

}  // namespace

// Uses find because the map's own [] would insert a missing name. The reference points into this
// node and lasts no longer than it does.
const Json& Json::operator[](const std::string& name) const {
  auto it = members.find(name);
  if (type != object || it == members.end()) throw std::runtime_error("no member " + name);
  return it->second;
}

const Json& Json::operator[](std::size_t i) const {
  if (type != array || i >= items.size()) throw std::runtime_error("no element " + std::to_string(i));
  return items[i];
}

Json parseJson(const std::string& text) {
  Reader r{text};
  Json v = r.value();
  r.blanks();
  // For "1 2" the value ends at offset 1 and the blank is skipped, so the failure names offset 2.
  if (r.p != text.size()) r.fail("text after the value");
  return v;
}

Json readJsonFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::ostringstream text;
  // An empty file leaves the text empty, and parseJson then throws "unexpected end".
  text << in.rdbuf();
  return parseJson(text.str());
}
