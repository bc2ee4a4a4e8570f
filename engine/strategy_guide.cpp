/*
 * Reads a strategy guide XML text and publishes its content as variables of a script module.
 * MPublishStrategyGuide parses a copy of the text, takes the title and chapter titles from the toc
 * block, and walks the guide block's chapters, pages, pictures and bullets, numbering pages across
 * the whole guide. MLoadStrategyGuide loads a file into a text buffer and hands it on. The
 * load_strategy_guide_info built-in calls it with a file name and a scene.
 */
#include "engine/strategy_guide.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets/text_buffer.h"
#include "core/log.h"
#include "core/names.h"
#include "scene/scene.h"
#include "script/builtins.h"
#include "script/script.h"
#include "script/script_value.h"

namespace {

// The element's text: its first child when that child is a text node.
const char* TextOf(const TiXmlElement* e) {
  // Only the first child counts, so an element that starts with a child element yields null.
  const TiXmlNode* child = e ? e->FirstChild() : nullptr;
  const TiXmlText* text = child ? child->ToText() : nullptr;
  return text ? text->Value() : nullptr;
}

void SetVariable(MScript* module, const char* format, int n, const MValue& value) {
  // snprintf cuts names longer than 63 bytes.
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  if (MVariable* v = module->Entry(kRowVariable, Intern(name), true)) v->value = value;
}

void SetText(MScript* module, const char* format, int n, const char* text) {
  SetVariable(module, format, n, MakeText(Intern(text)));
}

// The picture number: the run of digits that ends just before the first '.' of the source.
int PictureNumber(const char* src) {
  // pic12.png gives 12; img/3a.png gives 0 because no digit ends at the dot. The loop stops adding
  // digits once the number reaches 100000000, which keeps int from overflowing.
  const char* dot = std::strchr(src, '.');
  if (!dot) return 0;
  const char* start = dot;
  while (start > src && start[-1] >= '0' && start[-1] <= '9') --start;
  int number = 0;
  for (const char* p = start; p < dot && number < 100000000; ++p) number = number * 10 + (*p - '0');
  return number;
}

}  // namespace

bool MPublishStrategyGuide(const char* text, size_t length, MScript* module, const char* label,
                           MStrategyGuideCounts* counts) {
  MStrategyGuideCounts local;
  if (!counts) counts = &local;
  *counts = MStrategyGuideCounts();
  if (!text || !module) return false;
  // The copy gives the parser a zero-terminated text; a zero byte inside ends it early.
  std::string copy(text, length);
  TiXmlDocument doc;
  doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) {
    MLog(kLogError, "Strategy guide", "%s: %s (line %d)", label ? label : "", doc.ErrorDesc(), doc.ErrorRow());
    return false;
  }
  const TiXmlElement* root = doc.FirstChildElement();
  // A wrong or missing root returns false without a log, unlike a parse error.
  if (!root || std::strcmp(root->Value(), "xml") != 0) return false;

  // Title and chapter titles.
  if (const TiXmlElement* toc = root->FirstChildElement("toc")) {
    if (const char* title = TextOf(toc->FirstChildElement("h2"))) {
      if (MVariable* v = module->Entry(kRowVariable, Intern("Title"), true)) v->value = MakeText(Intern(title));
    }
    // n advances for every li, so items without text are skipped but still use up their number.
    int n = 1;
    if (const TiXmlElement* ul = toc->FirstChildElement("ul")) {
      for (const TiXmlElement* li = ul->FirstChildElement("li"); li; li = li->NextSiblingElement("li"), ++n) {
        if (const char* t = TextOf(li)) SetText(module, "ChapterTitle_%d", n, t);
      }
    }
  }

  // Chapters and pages, pages numbered across the whole guide.
  const TiXmlElement* guide = root->FirstChildElement("guide");
  // p runs across chapters: after a three-page chapter 1, ChapterFirstPage_2 is 4.
  int c = 1, p = 1;
  for (const TiXmlElement* chapter = guide ? guide->FirstChildElement("chapter") : nullptr; chapter;
       chapter = chapter->NextSiblingElement("chapter"), ++c) {
    SetVariable(module, "ChapterFirstPage_%d", c, MakeNumber(p));
    int pages = 0;
    for (const TiXmlElement* page = chapter->FirstChildElement("page"); page;
         page = page->NextSiblingElement("page"), ++p, ++pages) {
      int i = 1;
      for (const TiXmlElement* img = page->FirstChildElement("img"); img; img = img->NextSiblingElement("img")) {
        const char* src = img->Attribute("src");
        if (!src) continue;
        // Slots are p*10+i, so page 3's first two pictures are PageImage_31 and PageImage_32. An
        // img without src uses no slot.
        SetVariable(module, "PageImage_%d", p * 10 + i, MakeNumber(PictureNumber(src)));
        SetText(module, "PageImageName_%d", p * 10 + i, src);
        ++counts->pictures;
        ++i;
      }
      if (const TiXmlElement* ul = page->FirstChildElement("ul")) {
        std::string lines;
        for (const TiXmlElement* li = ul->FirstChildElement("li"); li; li = li->NextSiblingElement("li")) {
          const char* t = TextOf(li);
          // Bullets are joined with CRLF and prefixed with "- ". The first bullet that would reach
          // the capacity ends the text, and later bullets are dropped. An empty ul publishes an
          // empty PageText.
          std::string line = std::string(lines.empty() ? "" : "\r\n") + "- " + (t ? t : "");
          if (lines.size() + line.size() >= kGuidePageTextCapacity) break;
          lines += line;
        }
        SetText(module, "PageText_%d", p, lines.c_str());
      }
    }
    SetVariable(module, "ChapterPageCount_%d", c, MakeNumber(pages));
    counts->pages += pages;
    ++counts->chapters;
  }
  // True even when the toc or guide block is missing.
  return true;
}

bool MLoadStrategyGuide(const char* path, MScene* scene, MStrategyGuideCounts* counts) {
  // Unlike MPublishStrategyGuide, this resets the counts only when they are given, and a scene
  // without a script gives false.
  if (counts) *counts = MStrategyGuideCounts();
  if (!path || !scene || !scene->script) return false;
  MTextBuffer buffer;
  if (!buffer.LoadText(path)) return false;
  return MPublishStrategyGuide(buffer.Data(), buffer.Length(), scene->script, path, counts);
}

namespace {

// load_strategy_guide_info file scene
void LoadStrategyGuideInfo(MScriptMachine&, int argc, const MValue* args) {
  // Wrong argument count or types do nothing, and the load result is ignored.
  if (argc < 2 || !args[0].IsText() || args[1].Tag() != kTagScene) return;
  MLoadStrategyGuide(args[0].As<MName>()->Text(), args[1].As<MScene>());
}

}  // namespace

void MInstallStrategyGuideBuiltin() { MSetForwardedBuiltin("load_strategy_guide_info", LoadStrategyGuideInfo); }
