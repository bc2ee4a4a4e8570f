// Fuzzes the JSON loader through a builder that only counts what it is given.
#include <cstddef>
#include <cstdint>

#include "assets/data_file.h"

namespace {

// Builder handed to MLoadJsonText that allocates nothing and keeps no tree, so a run exercises
// only the loader's parsing and the order of its builder calls.
class CountingBuilder : public MDataBuilder {
 public:
  MDataNode NewObject() override { return Next(); }
  MDataNode NewArray() override { return Next(); }
  MDataNode Number(double) override { return Next(); }
  MDataNode Text(const char*, size_t) override { return Next(); }
  MDataNode Null() override { return Next(); }
  void SetMember(MDataNode, const char*, size_t, MDataNode) override {}
  void Append(MDataNode, MDataNode) override {}

 private:
  // Each node gets the next number in its field a (1 for the first node, 2 for the second), so any
  // two nodes the loader holds at once differ.
  MDataNode Next() {
    MDataNode node;
    node.a = ++m_count;
    return node;
  }
  uint64_t m_count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingBuilder builder;
  MDataNode out;
  MLoadJsonText(reinterpret_cast<const char*>(data), size, &builder, &out);
  return 0;
}
