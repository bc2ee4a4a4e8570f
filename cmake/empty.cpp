// Placeholder translation unit for a library whose sources have not landed yet.
namespace velloc_empty_unit { int kUnused = 0; }
