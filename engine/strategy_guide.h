// The in-game strategy guide: an XML file per language whose chapters, pages, pictures and bullet texts
// are published as variables of the guide scene's script module, whose script builds the pages.
#pragma once

#include <cstddef>

class MScene;
class MScript;

/// What a guide published (for tests and logs).
struct MStrategyGuideCounts {
  int chapters = 0;
  int pages = 0;
  int pictures = 0;
};

/// A page text holds at most this many bytes; longer texts end at the last whole bullet line that fits.
constexpr size_t kGuidePageTextCapacity = 65536;

/// Parses guide XML of `length` bytes and publishes into `module`: Title, ChapterTitle_n,
/// ChapterFirstPage_n, ChapterPageCount_n, PageImage_i, PageImageName_i and PageText_p. A parse error
/// logs "%s: %s (line %d)" under "Strategy guide" with `label` and publishes nothing; a root that is not
/// `xml` publishes nothing. Returns whether anything could be read.
bool MPublishStrategyGuide(const char* text, size_t length, MScript* module, const char* label,
                           MStrategyGuideCounts* counts = nullptr);

/// Reads `path` through the archives and publishes it into the scene's module. A missing file publishes
/// nothing (no message).
bool MLoadStrategyGuide(const char* path, MScene* scene, MStrategyGuideCounts* counts = nullptr);

/// Installs the built-in load_strategy_guide_info (file name text, scene).
void MInstallStrategyGuideBuiltin();
