#include "engine/debug_overlay.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/asset_image.h"
#include "core/log.h"
#include "core/value_text.h"
#include "engine/engine.h"
#include "engine/scene_flow.h"
#include "render/renderer.h"
#include "scene/element.h"
#include "scene/hit_test.h"
#include "scene/scene.h"
#include "scene/scene_words.h"
#include "scene/scene_world.h"
#include "script/script.h"
#include "script/script_system.h"

namespace {

// A 5 x 7 font for the printable ASCII characters 32-126: five columns per glyph, bit 0 the top row.
// clang-format off
constexpr uint8_t kGlyphs[95][5] = {
    {0x00,0x00,0x00,0x00,0x00}, {0x00,0x00,0x5F,0x00,0x00}, {0x00,0x07,0x00,0x07,0x00}, {0x14,0x7F,0x14,0x7F,0x14},
    {0x24,0x2A,0x7F,0x2A,0x12}, {0x23,0x13,0x08,0x64,0x62}, {0x36,0x49,0x55,0x22,0x50}, {0x00,0x05,0x03,0x00,0x00},
    {0x00,0x1C,0x22,0x41,0x00}, {0x00,0x41,0x22,0x1C,0x00}, {0x08,0x2A,0x1C,0x2A,0x08}, {0x08,0x08,0x3E,0x08,0x08},
    {0x00,0x50,0x30,0x00,0x00}, {0x08,0x08,0x08,0x08,0x08}, {0x00,0x60,0x60,0x00,0x00}, {0x20,0x10,0x08,0x04,0x02},
    {0x3E,0x51,0x49,0x45,0x3E}, {0x00,0x42,0x7F,0x40,0x00}, {0x42,0x61,0x51,0x49,0x46}, {0x21,0x41,0x45,0x4B,0x31},
    {0x18,0x14,0x12,0x7F,0x10}, {0x27,0x45,0x45,0x45,0x39}, {0x3C,0x4A,0x49,0x49,0x30}, {0x01,0x71,0x09,0x05,0x03},
    {0x36,0x49,0x49,0x49,0x36}, {0x06,0x49,0x49,0x29,0x1E}, {0x00,0x36,0x36,0x00,0x00}, {0x00,0x56,0x36,0x00,0x00},
    {0x08,0x14,0x22,0x41,0x00}, {0x14,0x14,0x14,0x14,0x14}, {0x00,0x41,0x22,0x14,0x08}, {0x02,0x01,0x51,0x09,0x06},
    {0x32,0x49,0x79,0x41,0x3E}, {0x7E,0x11,0x11,0x11,0x7E}, {0x7F,0x49,0x49,0x49,0x36}, {0x3E,0x41,0x41,0x41,0x22},
    {0x7F,0x41,0x41,0x22,0x1C}, {0x7F,0x49,0x49,0x49,0x41}, {0x7F,0x09,0x09,0x01,0x01}, {0x3E,0x41,0x41,0x51,0x32},
    {0x7F,0x08,0x08,0x08,0x7F}, {0x00,0x41,0x7F,0x41,0x00}, {0x20,0x40,0x41,0x3F,0x01}, {0x7F,0x08,0x14,0x22,0x41},
    {0x7F,0x40,0x40,0x40,0x40}, {0x7F,0x02,0x04,0x02,0x7F}, {0x7F,0x04,0x08,0x10,0x7F}, {0x3E,0x41,0x41,0x41,0x3E},
    {0x7F,0x09,0x09,0x09,0x06}, {0x3E,0x41,0x51,0x21,0x5E}, {0x7F,0x09,0x19,0x29,0x46}, {0x46,0x49,0x49,0x49,0x31},
    {0x01,0x01,0x7F,0x01,0x01}, {0x3F,0x40,0x40,0x40,0x3F}, {0x1F,0x20,0x40,0x20,0x1F}, {0x7F,0x20,0x18,0x20,0x7F},
    {0x63,0x14,0x08,0x14,0x63}, {0x03,0x04,0x78,0x04,0x03}, {0x61,0x51,0x49,0x45,0x43}, {0x00,0x7F,0x41,0x41,0x00},
    {0x02,0x04,0x08,0x10,0x20}, {0x00,0x41,0x41,0x7F,0x00}, {0x04,0x02,0x01,0x02,0x04}, {0x40,0x40,0x40,0x40,0x40},
    {0x00,0x01,0x02,0x04,0x00}, {0x20,0x54,0x54,0x54,0x78}, {0x7F,0x48,0x44,0x44,0x38}, {0x38,0x44,0x44,0x44,0x20},
    {0x38,0x44,0x44,0x48,0x7F}, {0x38,0x54,0x54,0x54,0x18}, {0x08,0x7E,0x09,0x01,0x02}, {0x08,0x14,0x54,0x54,0x3C},
    {0x7F,0x08,0x04,0x04,0x78}, {0x00,0x44,0x7D,0x40,0x00}, {0x20,0x40,0x44,0x3D,0x00}, {0x00,0x7F,0x10,0x28,0x44},
    {0x00,0x41,0x7F,0x40,0x00}, {0x7C,0x04,0x18,0x04,0x78}, {0x7C,0x08,0x04,0x04,0x78}, {0x38,0x44,0x44,0x44,0x38},
    {0x7C,0x14,0x14,0x14,0x08}, {0x08,0x14,0x14,0x18,0x7C}, {0x7C,0x08,0x04,0x04,0x08}, {0x48,0x54,0x54,0x54,0x20},
    {0x04,0x3F,0x44,0x40,0x20}, {0x3C,0x40,0x40,0x20,0x7C}, {0x1C,0x20,0x40,0x20,0x1C}, {0x3C,0x40,0x30,0x40,0x3C},
    {0x44,0x28,0x10,0x28,0x44}, {0x0C,0x50,0x50,0x50,0x3C}, {0x44,0x64,0x54,0x4C,0x44}, {0x00,0x08,0x36,0x41,0x00},
    {0x00,0x00,0x7F,0x00,0x00}, {0x00,0x41,0x36,0x08,0x00}, {0x02,0x01,0x02,0x04,0x02},
};
// clang-format on

// The font texture: 16 x 6 cells of kCellWidth x kCellHeight texels, each font pixel 2 x 2 texels, so that
// drawing at the game's own size puts whole texels on whole pixels.
constexpr int kAtlasColumns = 16;
constexpr int kAtlasRows = 6;
constexpr int kAtlasWidth = kAtlasColumns * MDebugOverlay::kCellWidth;
constexpr int kAtlasHeight = kAtlasRows * MDebugOverlay::kCellHeight;

constexpr MColor kWhite{235, 235, 235, 255};
constexpr MColor kGrey{160, 160, 170, 255};
constexpr MColor kTitle{255, 210, 90, 255};
constexpr MColor kRed{255, 110, 100, 255};
constexpr MColor kGreen{130, 230, 130, 255};
constexpr MColor kPanel{0, 0, 0, 190};

// Where composed lines go: three panels (left, right, bottom), each a column of lines.
enum Panel : int { kLeft = 0, kRight = 1, kBottom = 2, kPanels = 3 };

const char* SlotStateName(const MSceneSlot& slot) {
  switch (slot.state) {
    case MSceneSlot::kOpening:
      return "opening";
    case MSceneSlot::kClosing:
      return "closing";
    default:
      return "open";
  }
}

}  // namespace

// The lines of one frame, kept in fixed storage: nothing is allocated while the overlay is drawn.
struct MDebugOverlay::Writer {
  static constexpr int kMaxLines = 64;
  struct Line {
    MColor color;
    char text[kLineBytes];
  };
  Line lines[kPanels][kMaxLines];
  int count[kPanels] = {};
  int capacity[kPanels] = {kMaxLines, kMaxLines, kMaxLines};

  void Add(int panel, MColor color, const char* format, ...) __attribute__((format(printf, 4, 5))) {
    if (count[panel] >= capacity[panel]) return;
    Line& line = lines[panel][count[panel]++];
    line.color = color;
    va_list args;
    va_start(args, format);
    vsnprintf(line.text, sizeof line.text, format, args);
    va_end(args);
  }
  bool Full(int panel) const { return count[panel] >= capacity[panel]; }
};

MDebugOverlay::MDebugOverlay() = default;
MDebugOverlay::~MDebugOverlay() = default;

void MDebugOverlay::ReleaseTexture() { m_font.reset(); }

void MDebugOverlay::ScrollVariables(int rows) {
  m_variableScroll += rows;
  if (m_variableScroll > m_variableCount - 1) m_variableScroll = m_variableCount - 1;
  if (m_variableScroll < 0) m_variableScroll = 0;
}

void MDebugOverlay::SetReloadResult(int reloaded, int refused, const std::vector<std::string>& messages) {
  m_reloaded = reloaded;
  m_refused = refused;
  m_reloadMessageCount = 0;
  for (const std::string& message : messages) {
    if (m_reloadMessageCount == kMaxReloadMessages) break;
    snprintf(m_reloadMessages[m_reloadMessageCount++], kLineBytes, "%s", message.c_str());
  }
}

void MDebugOverlay::Compose(Writer& out, MEngine* engine, const FrameFigures& frame) {
  out.Add(kLeft, kTitle, "Debug overlay   F12 hides, F5 reloads");
  if (!engine) {
    out.Add(kLeft, kGrey, "no engine");
    return;
  }
  const char* phase = engine->Phase() == kPhasePlaying ? "playing"
                      : engine->Phase() >= kPhaseSplashImage ? "splash"
                                                             : "loading";
  out.Add(kLeft, kWhite, "frame %.1f ms%s  draw calls %u", frame.milliseconds, frame.fixedStep ? " (fixed step)" : "",
          frame.drawCalls);
  out.Add(kLeft, kWhite, "tick %lld  %s%s", static_cast<long long>(engine->TicksRun()), phase,
          engine->PauseDepth() > 0 ? "  paused" : "");

  // The scene stack, bottom first, with what each scene is doing.
  MScene* stack[32];
  const int scenes = engine->Phase() == kPhasePlaying ? engine->SceneStack(stack, 32) : 0;
  MSceneFlow& flow = engine->Flow();
  MScene* play = flow.PlayScene();
  MScene* active = engine->CurrentScene();
  out.Add(kLeft, kTitle, "Scenes (%d)", scenes);
  for (int i = 0; i < scenes; ++i) {
    MScene* scene = stack[i];
    const char* name = scene->name ? scene->name->Text() : "?";
    const char* role = scene == engine->World().InterfaceScene() ? "main" : scene == play ? "play" : "system";
    char state[48] = "";
    if (scene == play) {
      snprintf(state, sizeof state, "%s", flow.State() == 0 ? "shown" : "in transition");
    }
    if (MSceneSlot* zoom = play ? flow.ZoomSlot(play) : nullptr; zoom && zoom->open == scene) {
      role = "zoom";
      snprintf(state, sizeof state, "%s %d%%", SlotStateName(*zoom), static_cast<int>(zoom->fraction * 100.0f + 0.5f));
    }
    if (MSceneSlot* item = flow.PlayItemSlot(); item && item->open == scene) {
      role = "item";
      snprintf(state, sizeof state, "%s %d%%", SlotStateName(*item), static_cast<int>(item->fraction * 100.0f + 0.5f));
    }
    for (int layer = 0; layer < MEngine::kOverlaySlots; ++layer) {
      MSceneSlot& slot = flow.OverlaySlot(layer);
      if (slot.open != scene) continue;
      role = "layer";
      snprintf(state, sizeof state, "%d %s %d%%", layer, SlotStateName(slot), static_cast<int>(slot.fraction * 100.0f + 0.5f));
    }
    out.Add(kLeft, scene == active ? kGreen : kWhite, "%c %-14s %-6s %s", scene == active ? '>' : ' ', name, role, state);
  }

  // The elements under the pointer: the frontmost visible hits of the topmost scene that has any (what
  // is drawn in front first), the first one with its properties.
  const MEngineInput& input = engine->Input();
  out.Add(kLeft, kTitle, "Pointer %.0f,%.0f", static_cast<double>(input.mouseX), static_cast<double>(input.mouseY));
  constexpr int kHits = 4;
  MElement* hits[kHits] = {};
  int hitCount = 0;
  for (int i = scenes - 1; i >= 0 && hitCount == 0; --i) {
    MScene* scene = stack[i];
    const float x = scene->view.pointerX, y = scene->view.pointerY;
    for (size_t e = 0; e < scene->elements.Count() && hitCount < kHits; ++e) {
      MElement* element = scene->elements[e];
      if (!element || !element->Visible() || element->effectiveAlpha <= 0 || element == scene->root) continue;
      if (MHitTest(element, x, y)) hits[hitCount++] = element;
    }
  }
  if (MElement* under = hits[0]) {
    out.Add(kLeft, kGreen, "  %s:$%s", under->scene && under->scene->name ? under->scene->name->Text() : "?",
            under->name ? under->name->Text() : "?");
    out.Add(kLeft, kWhite, "  at %.1f,%.1f  size %.0fx%.0f  z %.1f", static_cast<double>(under->absX),
            static_cast<double>(under->absY), static_cast<double>(under->absW), static_cast<double>(under->absH),
            static_cast<double>(under->absZ));
    out.Add(kLeft, kWhite, "  alpha %.2f  %s %s  time %.2f", under->effectiveAlpha / 1024.0,
            under->Visible() ? "visible" : "hidden", under->Active() ? "active" : "inactive", static_cast<double>(under->time));
    if (under->visual && under->visual->image) out.Add(kLeft, kWhite, "  image %s", under->visual->image->Path());
    if (hitCount > 1) {
      out.Add(kLeft, kGrey, "  behind: $%s %s%s %s%s", hits[1]->name ? hits[1]->name->Text() : "?",
              hitCount > 2 ? "$" : "", hitCount > 2 && hits[2]->name ? hits[2]->name->Text() : "",
              hitCount > 3 ? "$" : "", hitCount > 3 && hits[3]->name ? hits[3]->name->Text() : "");
    }
  } else {
    out.Add(kLeft, kGrey, "  nothing");
  }

  // The waiting list.
  MWaitingList& waiting = flow.Waiting();
  out.Add(kLeft, kTitle, "Waiting (%zu)", waiting.Count());
  for (size_t i = 0; i < waiting.Count() && !out.Full(kLeft); ++i) {
    const MWaitRecord& record = waiting.At(i);
    out.Add(kLeft, kWhite, "  %s %s %s", record.reason ? record.reason->Text() : "", record.name ? record.name->Text() : "",
            record.value ? record.value->Text() : "");
  }

  // The variables of the active scene, from the scroll position.
  MScript* script = active ? active->script : nullptr;
  m_variableCount = 0;
  if (script) {
    const auto& entries = script->Table(kRowVariable).entries;
    m_variableCount = static_cast<int>(entries.size());
    if (m_variableScroll > m_variableCount - 1) m_variableScroll = m_variableCount > 0 ? m_variableCount - 1 : 0;
    int room = out.capacity[kRight] - out.count[kRight] - 2;
    int last = m_variableScroll + (room < 0 ? 0 : room);
    if (last > m_variableCount) last = m_variableCount;
    out.Add(kRight, kTitle, "Variables of %s (%d-%d of %d)", active->name ? active->name->Text() : "?",
            m_variableCount ? m_variableScroll + 1 : 0, last, m_variableCount);
    out.Add(kRight, kGrey, "  Page Up / Page Down scroll");
    // The script's own variables first, then the scene variables the engine binds.
    MScriptHost& host = engine->Scripts().Host();
    int index = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& entry : entries) {
        if (host.IsEngineVariable(script, entry->name) != (pass == 1)) continue;
        if (index++ < m_variableScroll || out.Full(kRight)) continue;
        char value[96];
        value[0] = '\0';
        if (entry->value.IsNull())
          snprintf(value, sizeof value, "nil");
        else
          AppendText(entry->value, value, sizeof value);
        out.Add(kRight, pass == 0 ? kWhite : kGrey, "  %s = %s", entry->name->Text(), value);
      }
    }
  }

  // The last hot reload.
  if (m_reloaded >= 0) {
    out.Add(kBottom, m_refused ? kRed : kGreen, "Hot reload: %d script(s) reloaded, %d refused (old code runs)", m_reloaded,
            m_refused);
    for (int i = 0; i < m_reloadMessageCount; ++i) out.Add(kBottom, kRed, "  %s", m_reloadMessages[i]);
  }
  // The last lines of the log.
  const int logLines = MLogCopyRecent(m_log, 8);
  out.Add(kBottom, kTitle, "Log");
  for (int i = 0; i < logLines; ++i) out.Add(kBottom, m_log[i].level <= kLogError ? kRed : kGrey, "  %s", m_log[i].text);
}

std::vector<std::string> MDebugOverlay::Describe(MEngine* engine, const FrameFigures& frame) {
  auto writer = std::make_unique<Writer>();
  Compose(*writer, engine, frame);
  std::vector<std::string> lines;
  for (int panel = 0; panel < kPanels; ++panel) {
    for (int i = 0; i < writer->count[panel]; ++i) lines.emplace_back(writer->lines[panel][i].text);
  }
  return lines;
}

bool MDebugOverlay::MakeFont(MRenderer* renderer) {
  if (m_font && m_font->Loaded()) return true;
  static uint32_t pixels[kAtlasWidth * kAtlasHeight];
  memset(pixels, 0, sizeof pixels);
  for (int glyph = 0; glyph < 95; ++glyph) {
    const int cellX = (glyph % kAtlasColumns) * kCellWidth, cellY = (glyph / kAtlasColumns) * kCellHeight;
    for (int column = 0; column < 5; ++column) {
      for (int row = 0; row < 7; ++row) {
        if (!(kGlyphs[glyph][column] & (1 << row))) continue;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) pixels[(cellY + 2 * row + dy) * kAtlasWidth + cellX + 2 * column + dx] = 0xFFFFFFFFu;
        }
      }
    }
  }
  if (!m_font) m_font = std::make_unique<MTexture>(kAccessStatic);
  m_font->hasAlpha = 1;
  m_font->plainPixels = 1;
  return renderer->Upload(m_font.get(), pixels, kAtlasWidth, kAtlasHeight);
}

void MDebugOverlay::Draw(MRenderer* renderer, MEngine* engine, int width, int height, const FrameFigures& frame) {
  if (!m_visible || !renderer || width <= 0 || height <= 0) return;
  if (!MakeFont(renderer)) return;
  static Writer writer;  // one frame's lines; the overlay is drawn on the main thread only
  for (int& count : writer.count) count = 0;
  const int rows = height / kCellHeight;
  writer.capacity[kBottom] = rows / 4;
  writer.capacity[kLeft] = writer.capacity[kRight] = rows - writer.capacity[kBottom] - 1;
  Compose(writer, engine, frame);

  renderer->Flush(false);
  renderer->ResetCamera();
  renderer->ResetClipToGame();
  const float split = static_cast<float>(width) * 0.56f;
  const float left[kPanels] = {4.0f, split, 4.0f};
  const float right[kPanels] = {split - 4.0f, static_cast<float>(width) - 4.0f, static_cast<float>(width) - 4.0f};
  const float top[kPanels] = {4.0f, 4.0f,
                              static_cast<float>(height) - 4.0f - static_cast<float>(writer.count[kBottom] * kCellHeight) - 8.0f};
  for (int panel = 0; panel < kPanels; ++panel) {
    if (writer.count[panel] == 0) continue;
    const float bottom = top[panel] + static_cast<float>(writer.count[panel] * kCellHeight) + 8.0f;
    const float corners[8] = {left[panel], top[panel], right[panel], top[panel], right[panel], bottom, left[panel], bottom};
    renderer->FillRect(corners, kPanel);
    const int columns = static_cast<int>((right[panel] - left[panel] - 8.0f) / kCellWidth);
    for (int i = 0; i < writer.count[panel]; ++i) {
      const Writer::Line& line = writer.lines[panel][i];
      float x = left[panel] + 4.0f;
      const float y = top[panel] + 4.0f + static_cast<float>(i * kCellHeight);
      for (int c = 0; c < columns && line.text[c]; ++c) {
        unsigned char ch = static_cast<unsigned char>(line.text[c]);
        if (ch < 32 || ch > 126) ch = '?';
        if (ch != ' ') {
          const int glyph = ch - 32;
          const float u0 = static_cast<float>((glyph % kAtlasColumns) * kCellWidth) / kAtlasWidth;
          const float v0 = static_cast<float>((glyph / kAtlasColumns) * kCellHeight) / kAtlasHeight;
          const float u1 = u0 + static_cast<float>(kCellWidth) / kAtlasWidth;
          const float v1 = v0 + static_cast<float>(kCellHeight) / kAtlasHeight;
          const float uv[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
          const float xy[8] = {x, y, x + kCellWidth, y, x + kCellWidth, y + kCellHeight, x, y + kCellHeight};
          renderer->DrawQuad(m_font.get(), nullptr, nullptr, uv, xy, line.color, kBlendAlpha);
        }
        x += kCellWidth;
      }
    }
  }
  renderer->Flush(false);
}
