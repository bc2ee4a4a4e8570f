// The JSON format of scene files ("mscene"): "elements" maps declarations to element objects (children
// nested under "C"), "groups" maps group names to arrays of element names.
#include <rapidjson/document.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/safe_path.h"
#include "core/log.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_file_builder.h"
#include "scene/scene_world.h"

namespace {

using JsonValue = rapidjson::Value;

// Samples made while flattening one track's curves (a budget against huge time spans).
constexpr long long kMaxSamplesPerTrack = 200000;

// Maps a key of an element object to its channel and to the factor applied to its values. Scale
// and alpha are given in percent (150 becomes 1.5), and colours in the range 0 to 255.
struct ChannelMember {
  const char* name;
  int channel;
  float factor;
};
const ChannelMember kChannels[] = {
    {"X", kChannelX, 1.0f},         {"Y", kChannelY, 1.0f},          {"Z", kChannelZ, 1.0f},
    {"Sx", kChannelScaleX, 0.01f},  {"Sy", kChannelScaleY, 0.01f},   {"An", kChannelAngle, 1.0f},
    {"A", kChannelAlpha, 0.01f},    {"R", kChannelRed, 1.0f / 255},  {"G", kChannelGreen, 1.0f / 255},
    {"B", kChannelBlue, 1.0f / 255}, {"Em", kChannelEmission, 1.0f},
};

// Anything that is not a number reads as 0.
double Num(const JsonValue& v) { return v.IsNumber() ? v.GetDouble() : 0.0; }

// Up to `capacity` numbers of an array into `out`; returns how many.
int Numbers(const JsonValue& v, double* out, int capacity) {
  if (!v.IsArray()) return 0;
  int n = 0;
  for (const JsonValue& item : v.GetArray()) {
    if (n == capacity) break;
    out[n++] = Num(item);
  }
  return n;
}

// A key as read: time and value, then the in-handle and out-handle offsets relative to the key,
// all already scaled.
struct BezierKey {
  float t, v, inT, inV, outT, outV;
};

class JsonReader {
 public:
  explicit JsonReader(MScene* scene) : m_builder(scene), m_scene(scene) {}

  // Members that are not objects are skipped. The rest become elements in member order, so file
  // indices follow the JSON text.
  void Elements(const JsonValue& object, MElement* parent, int depth) {
    for (const auto& member : object.GetObject()) {
      if (!member.value.IsObject()) continue;
      Element(member.name.GetString(), member.value, parent, depth);
    }
  }

  // A group is found or created even when its value is not an array. String items go through
  // AddToGroup, so "name*" adds a whole element array.
  void Groups(const JsonValue& object) {
    for (const auto& member : object.GetObject()) {
      MGroup* group = m_builder.Group(member.name.GetString());
      if (!group || !member.value.IsArray()) continue;
      for (const JsonValue& item : member.value.GetArray()) {
        if (item.IsString()) m_scene->AddToGroup(group, item.GetString());
      }
    }
  }

 private:
  // A placeholder declaration skips the whole object, children included. Children are read after
  // every other member of this element and before Finish, so they take the slots between it and
  // its copies. Nesting stops at kSceneJsonMaxDepth, which is logged once per read.
  void Element(const char* declaration, const JsonValue& object, MElement* parent, int depth) {
    MElementReadState state;
    MElement* e = m_builder.Declare(declaration, parent, &state);
    if (!e) return;
    const JsonValue* children = nullptr;
    for (const auto& member : object.GetObject()) {
      const char* key = member.name.GetString();
      const JsonValue& v = member.value;
      double values[10];
      if (std::strcmp(key, "C") == 0) {
        if (v.IsObject()) children = &v;
      } else if (std::strcmp(key, "I") == 0) {
        Image(e, v);
      } else if (std::strcmp(key, "i") == 0) {
        m_builder.SetImageMode(e, Num(v));
      } else if (std::strcmp(key, "F") == 0) {
        if (v.IsString()) m_builder.SetInheritance(e, v.GetString());
      } else if (std::strcmp(key, "D") == 0) {
        // Pivots count as given only when the array contains them.
        int n = Numbers(v, values, 4);
        m_builder.SetSize(e, n > 0 ? float(values[0]) : 0.0f, n > 1 ? float(values[1]) : 0.0f,
                          n > 2 ? float(values[2]) : 0.5f, n > 3 ? float(values[3]) : 0.5f, n > 2, n > 3);
      } else if (std::strcmp(key, "S") == 0) {
        m_builder.SetWaving(e, values, Numbers(v, values, 10), true);
      } else if (std::strcmp(key, "T") == 0) {
        m_builder.SetText(e, values, Numbers(v, values, 6));
      } else if (std::strcmp(key, "Tk") == 0) {
        if (v.IsString()) m_builder.SetTextKey(e, v.GetString());
      } else if (std::strcmp(key, "Sh") == 0) {
        if (v.IsString()) m_builder.SetShader(e, v.GetString());
      } else if (std::strcmp(key, "Sp") == 0) {
        // {"name": number or [1-4 numbers], ...}
        if (v.IsObject()) {
          for (const auto& param : v.GetObject()) {
            int n = 0;
            if (param.value.IsNumber())
              values[n++] = param.value.GetDouble();
            else
              n = Numbers(param.value, values, 4);
            m_builder.SetShaderParam(e, param.name.GetString(), values, n);
          }
        }
      } else if (std::strcmp(key, "Hs") == 0) {
        Hotspots(&state, v);
      } else if (std::strcmp(key, "Hh") == 0) {
        int n = Numbers(v, values, 2);
        if (n == 2) m_builder.SetHotspotCentre(e, values[0], values[1]);
      } else {
        // Any other key is looked up in the channel table; unknown keys are ignored.
        for (const ChannelMember& c : kChannels) {
          if (std::strcmp(key, c.name) == 0) Channel(&state, c.channel, c.factor, v);
        }
      }
    }
    if (children) {
      if (depth + 1 < kSceneJsonMaxDepth) {
        Elements(*children, e, depth + 1);
      } else if (!m_depthLogged) {
        MLog(kLogError, "Scene", "Child elements nested too deeply in scene %s", m_scene->name->Text());
        m_depthLogged = true;
      }
    }
    m_builder.Finish(&state, true);
  }

  // "I": [path, mode, fps, first frame, delay, frame width, frame height]
  void Image(MElement* e, const JsonValue& v) {
    MAssetManager* assets = MAssetManager::Current();
    if (!assets || !v.IsArray() || v.Empty() || !v[0].IsString()) return;
    std::string file = v[0].GetString();
    std::string path;
    // Leading slashes are dropped from a path with folders before it is normalised, while a bare
    // name is joined to the scene folder. Either way the asset is fetched by the normalised path
    // and must be an image.
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos) {
      while (!file.empty() && file[0] == '/') file.erase(0, 1);
      if (!MNormaliseGamePath(file.c_str(), &path)) return;
    } else {
      std::string joined = std::string(m_scene->folder->Text()) + "/" + file;
      if (!MNormaliseGamePath(joined.c_str(), &path)) return;
    }
    MAsset* asset = assets->Get(kAssetImage, path.c_str());
    if (!asset || asset->Kind() != kAssetImage) return;
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
    int n = 1;
    // Missing entries stay 0. values[0] stands for the path and is not used.
    for (rapidjson::SizeType i = 1; i < v.Size() && n < 7; ++i) values[n++] = Num(v[i]);
    MVisual* visual = e->visual;
    visual->image = static_cast<MImageAsset*>(asset);
    m_builder.SetImageMode(e, values[1]);
    MFrameParams frames;
    frames.framesPerSecond = values[2] == values[2] ? static_cast<float>(values[2]) : 0.0f;
    frames.firstFrame = MClampedInt(values[3], 0, 65535);
    // The delay is stored in hundredths: 0.25 becomes 25.
    frames.delay = MClampedInt(values[4] * 100.0, -32767, 32767);
    // Frame width and height act as fractions of the image: 0.25 gives 4 columns and 0.3 gives 3,
    // while 0 or less gives 1.
    frames.columns = values[5] > 0.0 ? MClampedInt(1.0 / values[5], 1, 255) : 1;
    frames.rows = values[6] > 0.0 ? MClampedInt(1.0 / values[6], 1, 255) : 1;
    visual->frames = frames;
    if (m_scene->kinds.system && !m_scene->kinds.play) visual->image->SetKeepInBackground(true);
  }

  // "Hs": [[hotspot polygons], [exclusion polygons]], each polygon a flat x, y list.
  void Hotspots(MElementReadState* state, const JsonValue& v) {
    if (!v.IsArray()) return;
    // A polygon is a flat list of 3 to 100 points, so its size is even and between 6 and 200.
    auto valid = [](const JsonValue& p) {
      return p.IsArray() && p.Size() % 2 == 0 && p.Size() >= 6 && p.Size() <= 200;
    };
    // Valid polygons are counted over both sides first so the table is sized once, cut to
    // kMaxPolygons. The id passed to BeginPolygon is the side: 0 for hotspots and 1 for
    // exclusions.
    int total = 0;
    for (rapidjson::SizeType side = 0; side < 2 && side < v.Size(); ++side) {
      if (!v[side].IsArray()) continue;
      for (const JsonValue& p : v[side].GetArray()) total += valid(p) ? 1 : 0;
    }
    if (total > MVisual::kMaxPolygons) total = MVisual::kMaxPolygons;
    if (total == 0) return;
    m_builder.BeginPolygons(state, total);
    int made = 0;
    for (rapidjson::SizeType side = 0; side < 2 && side < v.Size(); ++side) {
      if (!v[side].IsArray()) continue;
      for (const JsonValue& p : v[side].GetArray()) {
        if (!valid(p) || made == total) continue;
        ++made;
        m_builder.BeginPolygon(state, p.Size() / 2, static_cast<int>(side));
        for (rapidjson::SizeType k = 0; k + 1 < p.Size(); k += 2) {
          m_builder.PointX(state, static_cast<float>(Num(p[k])));
          m_builder.PointY(state, static_cast<float>(Num(p[k + 1])));
        }
      }
    }
    // Completes whatever PointY has not already completed.
    m_builder.CompletePolygons(state);
  }

  // A number sets a constant resting value, rounded and then scaled: "Sx": 150 gives 1.5. An array
  // holds keys of six numbers. Times and handle times are multiplied by 0.1 (25 becomes 2.5), the
  // value is rounded and then scaled, and handle values are scaled. Shorter keys are skipped, and
  // reading stops with an error after kMaxTrackKeys keys.
  void Channel(MElementReadState* state, int channel, float factor, const JsonValue& v) {
    MElement* e = state->element;
    if (v.IsNumber()) {
      e->channels[channel] = static_cast<float>(static_cast<double>(RoundHalfAway(v.GetDouble())) * factor);
      return;
    }
    if (!v.IsArray()) return;
    m_keys.clear();
    for (const JsonValue& k : v.GetArray()) {
      double n[6];
      if (!k.IsArray() || Numbers(k, n, 6) < 6) continue;
      if (m_keys.size() == MAnimKeyStore::kMaxTrackKeys) {
        MLog(kLogError, "Scene", "Too many animation keys!");
        break;
      }
      m_keys.push_back({float(n[0] * 0.1), float(double(RoundHalfAway(n[1])) * factor), float(n[2] * 0.1),
                        float(n[3] * factor), float(n[4] * 0.1), float(n[5] * factor)});
    }
    if (m_keys.empty()) return;
    Flatten(channel == kChannelAngle);
    // Count 2 always opens the track, even for a single key, and factor 1 is used because the
    // values are already scaled.
    m_builder.OpenTrack(state, channel, 2, 1.0f);
    for (const MAnimKey& key : m_flat) m_builder.AddKey(state, key.time, key.value);
    m_builder.CloseTrack(state);
  }

  // Cubic Bezier segments between keys, sampled into linear keys; samples on the line through the last
  // two kept keys replace the last one (on the angle channel unless the value moved by 90 or more).
  void Flatten(bool angle) {
    // Each segment gets ten samples per time unit, at least one: keys at 0 and 1.5 give 15. A key
    // no later than the previous kept one is skipped, and the next segment starts from that
    // earlier key. The budget caps the number of samples over the whole track.
    m_flat.clear();
    m_flat.push_back({m_keys[0].t, m_keys[0].v});
    const BezierKey* p = &m_keys[0];
    long long budget = kMaxSamplesPerTrack;
    for (size_t i = 1; i < m_keys.size() && budget > 0; ++i) {
      const BezierKey& q = m_keys[i];
      if (!(q.t > p->t)) continue;
      long long n = RoundHalfAway((double(q.t) - p->t) * 10.0);
      if (n < 1) n = 1;
      if (n > budget) n = budget;
      budget -= n;
      // The curve's inner control points are the previous key plus its out-handle, and the next
      // key plus its in-handle.
      const double c0t = p->t, c1t = p->t + p->outT, c2t = q.t + q.inT, c3t = q.t;
      const double c0v = p->v, c1v = p->v + p->outV, c2v = q.v + q.inV, c3v = q.v;
      for (long long s = 1; s <= n; ++s) {
        double u = double(s) / double(n), w = 1.0 - u;
        double a = w * w * w, b = 3 * w * w * u, c = 3 * w * u * u, d = u * u * u;
        MAnimKey sample{float(a * c0t + b * c1t + c * c2t + d * c3t), float(a * c0v + b * c1v + c * c2v + d * c3v)};
        Keep(sample, angle);
      }
      p = &q;
    }
  }

  // The cross product of (k1 - k0) and (sample - k0) tests whether the sample lies on the line
  // through the last two keys. Example: k0 (0, 0), k1 (0.1, 1) and sample (0.2, 2) give 0, so the
  // sample replaces k1, and a straight run ends up as two keys. Samples past kMaxTrackKeys are
  // dropped.
  void Keep(const MAnimKey& sample, bool angle) {
    size_t n = m_flat.size();
    if (n >= 2) {
      const MAnimKey& k0 = m_flat[n - 2];
      const MAnimKey& k1 = m_flat[n - 1];
      double cross = (double(k1.time) - k0.time) * (double(sample.value) - k0.value) -
                     (double(k1.value) - k0.value) * (double(sample.time) - k0.time);
      bool bigTurn = angle && std::fabs(double(sample.value) - k1.value) >= 90.0;
      if (std::fabs(cross) < 0.001 && !bigTurn) {
        m_flat[n - 1] = sample;
        return;
      }
    }
    if (n < MAnimKeyStore::kMaxTrackKeys) m_flat.push_back(sample);
  }

  MSceneFileBuilder m_builder;
  MScene* m_scene;
  std::vector<BezierKey> m_keys;
  std::vector<MAnimKey> m_flat;
  bool m_depthLogged = false;
};

}  // namespace

// strnlen stops at `length` or at the first zero byte, and the iterative parse flag keeps the
// parser from recursing. Elements are read before groups so that group members can be found by
// name. A missing "elements" or "groups" member still returns true.
bool MReadSceneJson(MScene* scene, const char* text, size_t length) {
  if (!scene || !text) return false;
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text, strnlen(text, length));
  if (document.HasParseError() || !document.IsObject()) {
    MLog(kLogError, "Scene", "Scene file of %s is not a JSON object", scene->name->Text());
    return false;
  }
  JsonReader reader(scene);
  auto elements = document.FindMember("elements");
  if (elements != document.MemberEnd() && elements->value.IsObject()) reader.Elements(elements->value, nullptr, 0);
  auto groups = document.FindMember("groups");
  if (groups != document.MemberEnd() && groups->value.IsObject()) reader.Groups(groups->value);
  return true;
}
