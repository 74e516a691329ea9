// A small strict JSON reader for tests that look into dumps.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct Json {
  enum Type { null, boolean, number, string, array, object } type = null;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  std::vector<std::string> order;  // member names as written

  const Json& operator[](const std::string& name) const;
  const Json& operator[](std::size_t i) const;
  std::size_t size() const { return type == array ? items.size() : members.size(); }
  bool has(const std::string& name) const { return members.count(name) != 0; }
};

// Throws std::runtime_error on anything that is not exactly one JSON value.
Json parseJson(const std::string& text);
Json readJsonFile(const std::string& file);
