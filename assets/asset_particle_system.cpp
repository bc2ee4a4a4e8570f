/*
 * Reads, queries and writes ".particles" text definitions. Load reads the file line by line into
 * m_values and the image parts, then acquires the new images when the asset has references.
 * OptionValue converts the stored values back into file units, and Format builds the whole text
 * from it, which Save writes. m_parts always has slot 0 for the main image, followed by the
 * additional textures; the held flag of each part records whether this asset holds a reference on
 * it.
 */
#include "assets/asset_particle_system.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "assets/asset_manager.h"
#include "assets/number_parse.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "assets/text_buffer.h"
#include "core/atomic_file.h"
#include "core/log.h"

namespace {

// Words past the eighth on a line are ignored; no option reads more than four.
constexpr int kMaxWords = 8;

// The value words of an option line: bytes 1-32 separate words, a zero byte ends the line. The words
// are not cut: the number parsers stop at the first byte that is not part of a number.
struct Words {
  // Pointers into the caller's text, so a Words value is only usable while that text is unchanged.
  const char* word[kMaxWords];
  size_t length[kMaxWords];
  int count = 0;

  // A null text gives zero words, so every accessor returns its fallback.
  explicit Words(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (p && *p && count < kMaxWords) {
      while (*p && *p <= 32) ++p;
      if (!*p) break;
      const unsigned char* start = p;
      while (*p > 32) ++p;
      word[count] = reinterpret_cast<const char*>(start);
      length[count] = static_cast<size_t>(p - start);
      ++count;
    }
  }
  bool Has(int i) const { return i < count; }
  float Float(int i, float fallback) const { return i < count ? MParseFloat(word[i]) : fallback; }
  int Integer(int i, int fallback) const { return i < count ? MParseInteger(word[i]) : fallback; }
  // A colon counts as a separator only when it stands alone; "10:" is a number word, not a colon.
  bool IsColon(int i) const { return i < count && length[i] == 1 && word[i][0] == ':'; }
};

// Seconds to hundredths, rounded half away from zero.
int Hundredths(float seconds) { return MRoundToInt(static_cast<double>(seconds) * 100.0); }

// A range 'a [b] [:] [c [d]]' from the words starting at `first`.
MParticleRange ReadRange(const Words& w, int first, float scale) {
  MParticleRange r;
  const float a = w.Float(first, 0.0f);
  float b = a, c = a, d = a;
  int i = first + 1;
  // Examples: "10" gives 10 10 : 10 10; "10 20" gives 10 20 : 10 20; "10 : 30" gives 10 10 : 30
  // 30; "10 20 : 30 40" keeps all four values.
  if (w.Has(i) && !w.IsColon(i)) {
    b = w.Float(i, a);
    c = a;
    d = b;
    ++i;
  }
  // A trailing colon with nothing after it keeps the end values equal to the start values.
  if (w.IsColon(i)) {
    ++i;
    if (w.Has(i)) {
      c = w.Float(i, a);
      d = w.Float(i + 1, c);
    } else {
      c = a;
      d = b;
    }
  }
  r.startMin = a * scale;
  r.startMax = b * scale;
  r.endMin = c * scale;
  r.endMax = d * scale;
  return r;
}

// Keeps a value finite and within the bounds every emitter computation can take.
float Bounded(float v) {
  // NaN is the only value not equal to itself, so it becomes 0; infinities are clamped to
  // ±kMaxMagnitude.
  if (!(v == v)) return 0.0f;
  const float m = MParticleSystemAsset::kMaxMagnitude;
  return v > m ? m : (v < -m ? -m : v);
}

void BoundRange(MParticleRange* r) {
  r->startMin = Bounded(r->startMin);
  r->startMax = Bounded(r->startMax);
  r->endMin = Bounded(r->endMin);
  r->endMax = Bounded(r->endMax);
}

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Output longer than 511 characters is cut to fit the buffer. An encoding error (negative n)
  // appends nothing.
  if (n > 0) out->append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// An image path as the file names it: without the particle folder in front.
const char* FileName(const MAsset* image) {
  const char* path = image ? image->Path() : "";
  const size_t n = std::strlen(kParticleFolder);
  // The prefix is removed only when a '/' follows it, so a folder whose name merely starts the
  // same is kept whole.
  if (std::strncmp(path, kParticleFolder, n) == 0 && path[n] == '/') return path + n + 1;
  return path;
}

// Any index above 2 yields endMax; callers check the range 0-3 first.
double RangeValue(const MParticleRange& r, int index) {
  switch (index) {
    case 0: return r.startMin;
    case 1: return r.startMax;
    case 2: return r.endMin;
    default: return r.endMax;
  }
}

}  // namespace

// The single initial part is the empty main-image slot that Image() and ReadImage use.
MParticleSystemAsset::MParticleSystemAsset(const char* path) : MAsset(kAssetParticleSystem, path), m_parts(1) {}

bool MParticleSystemAsset::Load() {
  if (MAssetLogging().particle) MAssetLogTraffic(true, m_path);
  MTextBuffer buffer;
  // An unreadable or missing file still reports success, so the asset counts as loaded with its
  // earlier or default values.
  if (!buffer.LoadText(m_path)) return true;
  ReadText(buffer.Data());
  // Textures named by P lines are only added by ReadTextures; this is the call that takes
  // references on them.
  AcquireNewParts();
  return true;
}

// The parts and their held flags are not touched here.
void MParticleSystemAsset::Unload() {
  if (MAssetLogging().particle) MAssetLogTraffic(false, m_path);
}

MAssetPart* MParticleSystemAsset::Parts(size_t* count) {
  *count = m_parts.size();
  // The pointer lasts only until m_parts is next resized, for example by AddTexture or
  // ReleaseTextures.
  return m_parts.data();
}

void MParticleSystemAsset::SetImage(MImageAsset* image, const MFrameParams& frames, int blendMode) {
  // Slot 0 is overwritten as not held, without a release here.
  m_parts[0] = MAssetPart{image, false, false};
  m_frames = frames;
  m_blendMode = blendMode;
}

void MParticleSystemAsset::AddTexture(MImageAsset* image) {
  // A null image is ignored, so every texture slot holds an asset.
  if (image) m_parts.push_back(MAssetPart{image, false, false});
}

// A referenced system takes its new images with it, as acquiring it would have; lazy textures are left
// to their users once start-up loading is over.
void MParticleSystemAsset::AcquireNewParts() {
  MAssetManager* manager = MAssetManager::Current();
  // An unreferenced system holds nothing; its parts are taken when the system itself is acquired.
  if (!manager || References() <= 0) return;
  for (MAssetPart& part : m_parts) {
    // Already-held parts are skipped, so calling this again never acquires a part twice.
    if (!part.asset || part.held || part.asset == this) continue;
    if (manager->Managed() && part.asset->IsLazy() && !part.alwaysTaken) continue;
    // The flag is set first, so the part counts as held even when Acquire only queues the load
    // during a deferred batch.
    part.held = true;
    manager->Acquire(part.asset, false);
  }
}

void MParticleSystemAsset::ReleaseTextures() {
  MAssetManager* manager = MAssetManager::Current();
  // Slot 0, the main image, is left to ReadImage and SetImage.
  for (size_t i = 1; i < m_parts.size(); ++i) {
    if (m_parts[i].held && manager) manager->Release(m_parts[i].asset);
  }
  // The list is emptied even without a manager, in which case held textures are dropped without
  // release.
  m_parts.resize(1);
}

// ---- reading ----

void MParticleSystemAsset::ReadText(char* text) {
  // Only the flags are reset; any option that the text leaves out keeps its current value.
  m_values.flags = 0;
  if (!text) return;
  MLineReader lines;
  lines.Start(text);
  while (lines.Next()) ReadLine(lines.Line());
}

// I image [mode fps first delay width height]
void MParticleSystemAsset::ReadImage(char* rest) {
  MAssetManager* manager = MAssetManager::Current();
  if (!manager) return;
  MFrameParams frames;
  int mode = 0;
  // Relative paths are looked up in the particle folder, and the image is not lazy. The reference
  // is fetched but not acquired.
  MImageAsset* image = manager->ImageReference(kParticleFolder, rest, false, false, &frames, &mode, m_path);
  // An empty reference leaves the image, frames and blend mode unchanged.
  if (!image) return;
  MAssetPart& main = m_parts[0];
  // A held previous image is released only when the line names a different image; naming the same
  // one keeps its held state.
  if (main.held && main.asset != image) manager->Release(main.asset);
  if (main.asset != image) main = MAssetPart{image, false, false};
  m_frames = frames;
  m_blendMode = mode;
}

// P name,name,...: the list is replaced by the images found.
void MParticleSystemAsset::ReadTextures(char* list) {
  MAssetManager* manager = MAssetManager::Current();
  ReleaseTextures();
  if (!manager) return;
  std::string names(list);
  size_t start = 0;
  // The bound is inclusive so the piece after the last comma is read; start then passes the end
  // and the loop stops. In "a,,b" the empty middle piece is skipped.
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    MImageAsset* image = manager->ImageReference(kParticleFolder, &part[0], false, true, nullptr, nullptr, m_path);
    MResourceFileInfo info;
    // Only names for which MResourceInfo finds a resource become textures; other names are dropped
    // silently.
    if (image && MResourceInfo(image->Path(), &info)) AddTexture(image);
  }
}

void MParticleSystemAsset::ReadLine(char* line) {
  if (!line) return;
  char* p = line;
  while (*p && static_cast<unsigned char>(*p) <= 32) ++p;
  if (!*p) return;
  const char letter = *p;
  while (static_cast<unsigned char>(*p) > 32) ++p;
  // The values start right after the first word, at the separator that Words then skips.
  char* rest = p;
  const Words w(rest);
  MParticleValues& v = m_values;
  switch (letter) {
    // Comment lines and the cases below that return skip the bounding at the end.
    case ';': return;
    case 'I': ReadImage(rest); return;
    case 'Q': {
      const float q1 = w.Float(0, 0.0f), q2 = w.Float(1, q1);
      // Start times that are not positive become 0. "Q 0.5 1.25 2 3" gives 50, 125, 200 and 300
      // hundredths.
      v.minStartTime = q1 > 0.0f ? Hundredths(q1) : 0;
      v.maxStartTime = q2 > 0.0f ? Hundredths(q2) : 0;
      v.emitTime = Hundredths(w.Float(2, 1.0f));
      v.lifeTime = Hundredths(w.Float(3, 0.0f));
      break;
    }
    case 'E':
      v.emitRateMin = w.Float(0, 10.0f);
      v.emitRateMax = w.Float(1, v.emitRateMin);
      break;
    case 'C':
      // Without a value the minimum is 0, not the struct default of 1.
      v.emitCountMin = w.Float(0, 0.0f);
      v.emitCountMax = w.Float(1, v.emitCountMin);
      break;
    case 'Z': v.totalParticles = w.Integer(0, 0); break;
    case 'H': v.shape = w.Integer(0, 0); break;
    case 'S':
      // The file gives the maximum first, then the minimum.
      v.sizeXMax = w.Float(0, 0.0f);
      v.sizeXMin = w.Float(1, 0.0f);
      break;
    case 'T':
      v.sizeYMax = w.Float(0, 0.0f);
      v.sizeYMin = w.Float(1, 0.0f);
      break;
    case 'D': v.direction = ReadRange(w, 0, 1.0f); break;
    // File velocity is in hundredths: "V 150" stores 1.5 in all four range values.
    case 'V': v.velocity = ReadRange(w, 0, 0.01f); break;
    case 'X': v.sizeX = ReadRange(w, 0, 1.0f); break;
    case 'Y': v.sizeY = ReadRange(w, 0, 1.0f); break;
    case 'N': v.angle = ReadRange(w, 0, 1.0f); break;
    case 'W': {
      const float w1 = w.Float(0, 0.0f);
      // One value sets both axes: "W 5" gives windX = windY = 0.0005.
      v.windX = w1 * 0.0001f;
      v.windY = w.Float(1, w1) * 0.0001f;
      break;
    }
    case 'L': {
      const float l1 = w.Float(0, 0.0f);
      v.particleLifeMin = Hundredths(l1);
      v.particleLifeMax = Hundredths(w.Float(1, l1));
      break;
    }
    case 'R':
    case 'G':
    case 'B':
    case 'A': {
      // A bare colour letter leaves both colour values unchanged.
      if (!w.Has(0)) return;
      float* target = letter == 'R' ? v.red : letter == 'G' ? v.green : letter == 'B' ? v.blue : v.alpha;
      const float k1 = w.Float(0, 0.0f);
      // Colours are read on a 0-255 scale: "R 255 0" fades red from 1.0 to 0.0, and "R 128" stores
      // about 0.502 twice.
      target[0] = k1 / 255.0f;
      target[1] = w.Float(1, k1) / 255.0f;
      break;
    }
    case 'F':
      // A missing value gives 0.2 here, not the struct default of 0.25.
      v.fadeIn = w.Float(0, 0.2f);
      v.fadeOut = w.Float(1, 0.2f);
      break;
    case 'O':
      // Only the first character of the word counts, and a flag can only be switched on here.
      // ReadText clears the flags before reading a whole file.
      if (w.Has(0)) v.SetFlag(w.word[0][0], true);
      return;
    case 'P': {
      if (!w.Has(0)) return;
      // The copy ends the list at the first separator, because words are not cut in place. Texture
      // names therefore cannot contain spaces.
      std::string list(w.word[0], w.length[0]);
      ReadTextures(&list[0]);
      return;
    }
    default:
      MLog(kLogError, "Assets", "Particle system %s -> invalid option %c", m_path, letter);
      return;
  }
  // Numbers too large for single precision read as infinities; nothing downstream may see one.
  for (float* f : {&v.emitRateMin, &v.emitRateMax, &v.emitCountMin, &v.emitCountMax, &v.sizeXMax, &v.sizeXMin,
                   &v.sizeYMax, &v.sizeYMin, &v.windX, &v.windY, &v.red[0], &v.red[1], &v.green[0], &v.green[1],
                   &v.blue[0], &v.blue[1], &v.alpha[0], &v.alpha[1], &v.fadeIn, &v.fadeOut})
    *f = Bounded(*f);
  // The integer times from Q and L are not in this list.
  for (MParticleRange* r : {&v.direction, &v.velocity, &v.sizeX, &v.sizeY, &v.angle}) BoundRange(r);
}

// ---- option values in file units ----

bool MParticleSystemAsset::OptionValue(char letter, int index, double* out) const {
  const MParticleValues& v = m_values;
  // On a false return, *out is left as it was.
  auto pick = [&](std::initializer_list<double> values) {
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return false;
    *out = values.begin()[index];
    return true;
  };
  auto range = [&](const MParticleRange& r, double scale) {
    if (index < 0 || index > 3) return false;
    *out = RangeValue(r, index) * scale;
    return true;
  };
  switch (letter) {
    case 'I': {
      // Indexes 4 and 5 are the frame size as a fraction of the image: 4 columns give 0.25. A
      // count below 1 gives 1.0.
      const double columns = m_frames.columns < 1 ? 1.0 : 1.0 / m_frames.columns;
      const double rows = m_frames.rows < 1 ? 1.0 : 1.0 / m_frames.rows;
      return pick({double(m_blendMode), m_frames.framesPerSecond, double(m_frames.firstFrame), m_frames.delay * 0.01,
                   columns, rows});
    }
    // These convert back from hundredths, so 50 reads as 0.5.
    case 'Q': return pick({v.minStartTime * 0.01, v.maxStartTime * 0.01, v.emitTime * 0.01, v.lifeTime * 0.01});
    case 'E': return pick({v.emitRateMin, v.emitRateMax});
    case 'C': return pick({v.emitCountMin, v.emitCountMax});
    case 'Z': return pick({double(v.totalParticles)});
    case 'H': return pick({double(v.shape)});
    case 'S': return pick({v.sizeXMax, v.sizeXMin});
    case 'T': return pick({v.sizeYMax, v.sizeYMin});
    case 'D': return range(v.direction, 1.0);
    // This multiplies by 100 to undo the 0.01 scale that ReadLine applies, so "V 150" reads back
    // as 150.
    case 'V': return range(v.velocity, 100.0);
    case 'W': return pick({double(v.windX) * 10000.0, double(v.windY) * 10000.0});
    case 'L': return pick({v.particleLifeMin * 0.01, v.particleLifeMax * 0.01});
    case 'R': return pick({double(v.red[0]) * 255.0, double(v.red[1]) * 255.0});
    case 'G': return pick({double(v.green[0]) * 255.0, double(v.green[1]) * 255.0});
    case 'B': return pick({double(v.blue[0]) * 255.0, double(v.blue[1]) * 255.0});
    case 'A': return pick({double(v.alpha[0]) * 255.0, double(v.alpha[1]) * 255.0});
    case 'F': return pick({v.fadeIn, v.fadeOut});
    case 'X': return range(v.sizeX, 1.0);
    case 'Y': return range(v.sizeY, 1.0);
    case 'N': return range(v.angle, 1.0);
    case 'O':
      // The index is a flag letter code: OptionValue('O', 'B', &d) reports the flag set by "O B".
      if (index < 'A' || index > 'Z') return false;
      *out = v.Flag(static_cast<char>(index)) ? 1.0 : 0.0;
      return true;
    default: return false;
  }
}

// ---- writing ----

std::string MParticleSystemAsset::Format() const {
  std::string out;
  // Letters or indexes that OptionValue rejects print as 0.
  auto value = [this](char letter, int index) {
    double d = 0.0;
    OptionValue(letter, index, &d);
    return d;
  };
  if (MImageAsset* image = Image()) {
    out += "; image <image> <blend-mode> <fps> <first-frame> <first-frame-delay> <frame-width> <frame-height>\r\n";
    AppendFormat(&out, "I %s %d %.2f %d %.2f %.2f %.2f\r\n\r\n", FileName(image), m_blendMode,
                 double(m_frames.framesPerSecond), m_frames.firstFrame, value('I', 3), value('I', 4), value('I', 5));
  }
  out += "; <min-start-time> <max-start-time> <emit-time> <life-time>\r\n";
  AppendFormat(&out, "Q %.2f %.2f %.2f %.2f", value('Q', 0), value('Q', 1), value('Q', 2), value('Q', 3));
  struct Pair {
    const char* comment;
    char letter;
  };
  static const Pair kPairs[] = {{"; emit rate <min> <max>\r\n", 'E'}, {"; emit count <min> <max>\r\n", 'C'}};
  for (const Pair& p : kPairs) {
    out += p.comment;
    AppendFormat(&out, "%c %.2f %.2f", p.letter, value(p.letter, 0), value(p.letter, 1));
  }
  out += "; total particles to emit\r\n";
  AppendFormat(&out, "Z %d", m_values.totalParticles);
  out += "; shape\r\n";
  AppendFormat(&out, "H %d", m_values.shape);
  static const Pair kSizes[] = {{"; emitter size x <max> <min>\r\n", 'S'}, {"; emitter size y <max> <min>\r\n", 'T'}};
  for (const Pair& p : kSizes) {
    out += p.comment;
    AppendFormat(&out, "%c %.2f %.2f", p.letter, value(p.letter, 0), value(p.letter, 1));
  }
  auto rangeLine = [&](const char* comment, char letter) {
    out += comment;
    AppendFormat(&out, "%c %.2f %.2f : %.2f %.2f", letter, value(letter, 0), value(letter, 1), value(letter, 2),
                 value(letter, 3));
  };
  rangeLine("; spawn direction <min> <max> : <min> <max>\r\n", 'D');
  rangeLine("; spawn velocity <min> <max> : <min> <max>\r\n", 'V');
  static const Pair kRest[] = {{"; wind <wind-x> <wind-y>\r\n", 'W'}, {"; particles life-time <min> <max>\r\n", 'L'},
                               {"; color R <from> <to>\r\n", 'R'},   {"; color G <from> <to>\r\n", 'G'},
                               {"; color B <from> <to>\r\n", 'B'},   {"; alpha <from> <to>\r\n", 'A'},
                               {"; fadein, fadeout\r\n", 'F'}};
  for (const Pair& p : kRest) {
    out += p.comment;
    AppendFormat(&out, "%c %.2f %.2f", p.letter, value(p.letter, 0), value(p.letter, 1));
  }
  rangeLine("; size x <min> <max> : <min> <max>\r\n", 'X');
  rangeLine("; size y <min> <max> : <min> <max>\r\n", 'Y');
  rangeLine("; angle <min> <max> : <min> <max>\r\n", 'N');
  auto flagLine = [&](const char* comment, char letter) {
    out += comment;
    // An unset flag is written as a commented-out ";O X" line, which reads back as off.
    out += m_values.Flag(letter) ? "" : ";";
    out += "O ";
    out += letter;
    out += "\r\n\r\n";
  };
  flagLine("; keep size aspect (size y = size x)\r\n", 'A');
  flagLine("; absolute particles\r\n", 'B');
  flagLine("; independent alpha\r\n", 'I');
  flagLine("; apply owner scale\r\n", 'S');
  flagLine("; apply owner angle\r\n", 'G');
  flagLine("; use different textures\r\n", 'R');
  out += "; additional textures\r\nP ";
  // An empty list still writes a bare "P" line, and ReadLine ignores it.
  if (TextureCount() == 0) {
    out += "\r\n";
  } else {
    // The list grows as needed: any number of textures fits.
    for (size_t i = 0; i < TextureCount(); ++i) {
      if (i) out += ",";
      out += FileName(Texture(i));
    }
    out += " \r\n";
  }
  flagLine("; inherit owner angle\r\n", 'N');
  return out;
}

bool MParticleSystemAsset::Save() const {
  // Only particle files, and only inside the game's folders (the resolver refuses anything else).
  const size_t n = std::strlen(m_path);
  static const char kExtension[] = ".particles";
  // sizeof counts the terminating zero, so at least one character must come before ".particles":
  // "a.particles" is accepted and ".particles" alone is not.
  if (n < sizeof kExtension || std::strcmp(m_path + n - (sizeof kExtension - 1), kExtension) != 0) {
    MLog(kLogError, "Assets", "save_ps: %s is not a particle file", m_path);
    return false;
  }
  MGamePath path;
  // A refused path returns false without a log message here.
  if (!MResolveGamePath(m_path, &path)) return false;
  if (!MCreateParentFolders(path)) {
    MLog(kLogError, "Assets", "save_ps: cannot create the folder of %s", m_path);
    return false;
  }
  const std::string text = Format();
  // The text is written in binary form with CRLF line ends, exactly as Format produced it.
  if (!MWriteFileAtomic(path.full, text.data(), text.size())) {
    MLog(kLogError, "Assets", "save_ps: cannot write %s", m_path);
    return false;
  }
  return true;
}
