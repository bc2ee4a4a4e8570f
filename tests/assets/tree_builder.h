// A data builder that records the tree it is given and prints it compactly, for the loader tests.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "assets/data_file.h"

// Each value it is asked to create is appended to m_nodes, and the handle's field a is that node's
// index; SetMember and Append link nodes by these indices, and Print walks them recursively from
// any handle.
class TreeBuilder : public MDataBuilder {
 public:
  MDataNode NewObject() override { return Make(Node{'o'}); }
  MDataNode NewArray() override { return Make(Node{'a'}); }
  MDataNode Number(double value) override {
    Node n{'n'};
    n.number = value;
    return Make(n);
  }
  MDataNode Text(const char* text, size_t length) override {
    Node n{'t'};
    n.text.assign(text, length);
    return Make(n);
  }
  MDataNode Null() override { return Make(Node{'z'}); }
  // A repeated member name replaces the earlier value in place and keeps its position, so setting
  // x twice on an object prints {x:2}, not {x:1,x:2}.
  void SetMember(MDataNode object, const char* name, size_t length, MDataNode value) override {
    auto& members = m_nodes[object.a].members;
    std::string key(name, length);
    for (auto& m : members) {
      if (m.first == key) {
        m.second = value.a;
        return;
      }
    }
    members.emplace_back(key, value.a);
  }
  void Append(MDataNode array, MDataNode value) override { m_nodes[array.a].items.push_back(value.a); }

  /// The tree below `node` as text: {k:v,...} [v,...] numbers "texts" null.
  std::string Print(MDataNode node) const { return Print(node.a); }
  // Counts every node ever made, including values that were replaced or never attached to a
  // parent.
  size_t NodeCount() const { return m_nodes.size(); }

 private:
  // kind is 'o' object, 'a' array, 'n' number or 't' text; 'z' and any other kind print as null.
  struct Node {
    char kind;
    double number = 0;
    std::string text;
    std::vector<std::pair<std::string, uint64_t>> members;
    std::vector<uint64_t> items;
  };
  // Stores a copy of n; the returned handle is its index, which stays valid as the vector grows,
  // unlike references into it.
  MDataNode Make(const Node& n) {
    m_nodes.push_back(n);
    MDataNode handle;
    handle.a = m_nodes.size() - 1;
    return handle;
  }
  std::string Print(uint64_t id) const {
    const Node& n = m_nodes[id];
    std::string out;
    switch (n.kind) {
      case 'o':
        out = "{";
        // Members print in insertion order as key:value, with keys unquoted and no spaces.
        for (size_t i = 0; i < n.members.size(); ++i) out += (i ? "," : "") + n.members[i].first + ":" + Print(n.members[i].second);
        return out + "}";
      case 'a':
        out = "[";
        for (size_t i = 0; i < n.items.size(); ++i) out += (i ? "," : "") + Print(n.items[i]);
        return out + "]";
      case 'n': {
        char buffer[64];
        // %.17g gives enough digits to round-trip any double: 1 prints as "1" and 0.1 as
        // "0.10000000000000001".
        snprintf(buffer, sizeof(buffer), "%.17g", n.number);
        return buffer;
      }
      case 't':
        // The text is wrapped in double quotes with no escaping.
        return "\"" + n.text + "\"";
      default:
        return "null";
    }
  }
  std::vector<Node> m_nodes;
};
