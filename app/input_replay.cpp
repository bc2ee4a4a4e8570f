/*
 * Turns input-event text into a vector of MInputAction and writes such text back. MLoadInputScript
 * reads a file of at most 64 MiB and hands its bytes to MParseInputScript. That function splits
 * the bytes into lines, has ParseLine turn each line into an action and checks that ticks never
 * decrease. MInputReplay::Feed walks the vector with a forward-only cursor and sends every action
 * whose tick has been reached to the MInput object; it holds the releases of press-only key events
 * until the next call. MInputRecorder writes the same line format, stamping each event with the
 * tick last given to SetTick.
 */
#include "app/input_replay.h"

#include <SDL_keyboard.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/input.h"

namespace {

// MLoadInputScript stops reading as soon as one more chunk would pass this many bytes.
constexpr long kInputFileMax = 64L * 1024 * 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// A whole number within [minimum, maximum]: an optional minus sign and digits only.
bool ReadInteger(const std::string& word, long minimum, long maximum, long* out) {
  // Words longer than 12 characters are refused at once. A shorter all-digit word either fits in a
  // long or saturates in strtol, and the range test below rejects it in both cases.
  if (word.empty() || word.size() > 12) return false;
  // A leading '-' is allowed but a '+' is not; a lone "-" is refused on the next line.
  size_t i = word[0] == '-' ? 1 : 0;
  if (i == word.size()) return false;
  for (size_t j = i; j < word.size(); ++j)
    if (word[j] < '0' || word[j] > '9') return false;
  // Only an optional sign and digits reach this point, so strtol consumes the whole word; "-25"
  // with the range -1000..1000 gives -25.
  long value = strtol(word.c_str(), nullptr, 10);
  if (value < minimum || value > maximum) return false;
  *out = value;
  return true;
}

// A finite decimal number within ±kInputCoordinateMax.
bool ReadCoordinate(const std::string& word, float* out) {
  if (word.empty() || word.size() > 32) return false;
  // Only digits, signs and '.' pass, which keeps out exponents, hex and "inf" or "nan" text.
  for (char c : word)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return false;
  char* end = nullptr;
  errno = 0;
  double value = strtod(word.c_str(), &end);
  // The end check rejects mixes such as "1-2", where strtod stops at the '-'. The bound rejects a
  // value such as "1000000.5", which parses but lies outside kInputCoordinateMax.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || std::fabs(value) > kInputCoordinateMax) return false;
  *out = float(value);
  return true;
}

// Splits off the next word at blanks; `rest` keeps what follows (blanks skipped).
std::string NextWord(const char** cursor, const char* end) {
  // Blanks are only spaces and tabs. For "  12 move" the cursor ends at 'm' and "12" is returned;
  // at the line end an empty word comes back.
  const char* p = *cursor;
  while (p < end && IsSpace(*p)) ++p;
  const char* start = p;
  while (p < end && !IsSpace(*p)) ++p;
  std::string word(start, size_t(p - start));
  while (p < end && IsSpace(*p)) ++p;
  *cursor = p;
  return word;
}

// Any other name gives 0, which ParseLine treats as an error.
int ButtonOfName(const std::string& name) {
  if (name == "left") return 1;
  if (name == "middle") return 2;
  if (name == "right") return 3;
  return 0;
}

// Any value other than 1 or 2 maps to "right"; the recorder calls this only for 1 to 3.
const char* NameOfButton(int button) { return button == 1 ? "left" : button == 2 ? "middle" : "right"; }

// One line (without its end) into an action. Returns an error text, or null when it is good; `skip`
// is set for blank and comment lines.
const char* ParseLine(const char* p, const char* end, MInputAction* action, bool* skip) {
  *skip = false;
  const char* cursor = p;
  while (cursor < end && IsSpace(*cursor)) ++cursor;
  // Blank lines and lines whose first non-blank is '#' are skipped; a '#' later in the line is
  // handled by the rest lambda.
  if (cursor == end || *cursor == '#') {
    *skip = true;
    return nullptr;
  }
  std::string tickWord = NextWord(&cursor, end);
  if (!ReadInteger(tickWord, 0, kInputTickMax, &action->tick)) return "the tick must be a whole number from 0 to 100000000";
  std::string verb = NextWord(&cursor, end);
  // The rest of the line, trailing blanks and a comment aside (text events keep everything).
  auto rest = [&](bool keepAll) {
    const char* stop = end;
    if (!keepAll) {
      for (const char* q = cursor; q < end; ++q)
        if (*q == '#') {
          stop = q;
          break;
        }
    }
    while (stop > cursor && IsSpace(stop[-1])) --stop;
    return std::string(cursor, size_t(stop - cursor));
  };
  if (verb == "move") {
    action->kind = kInputMove;
    std::string x = NextWord(&cursor, end);
    std::string y = NextWord(&cursor, end);
    if (!ReadCoordinate(x, &action->x) || !ReadCoordinate(y, &action->y))
      return "move needs two numbers X Y within -1000000..1000000";
  } else if (verb == "down" || verb == "up") {
    action->kind = verb == "down" ? kInputDown : kInputUp;
    action->value = ButtonOfName(NextWord(&cursor, end));
    if (!action->value) return "the button must be left, right or middle";
  } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
    action->kind = verb == "key" ? kInputKey : verb == "keydown" ? kInputKeyDown : kInputKeyUp;
    // The key name is the rest of the line rather than one word, because SDL names such as "Left
    // Shift" hold a space. The early return keeps the trailing-words check from seeing the name
    // again.
    std::string name = rest(false);
    if (name.empty()) return "a key event needs a key name";
    int scancode = SDL_GetScancodeFromName(name.c_str());
    if (scancode == SDL_SCANCODE_UNKNOWN) return "unknown key name";
    // The scancode must also map to a nonzero engine key, or replaying it would have no effect on
    // the engine.
    if (!MEngineKeyOfScancode(scancode)) return "the key is not one the engine knows";
    action->value = scancode;
    return nullptr;
  } else if (verb == "text") {
    action->kind = kInputText;
    // Text keeps '#' and inner blanks, but trailing blanks are still trimmed; "5 text hi # there
    // " stores "hi # there".
    action->text = rest(true);
    if (action->text.empty()) return "a text event needs text";
    if (action->text.size() > kInputTextMax) return "a text event holds at most 255 bytes";
    // The check is byte-wise: C0 control bytes and DEL are refused, while UTF-8 bytes of 128 and
    // above pass.
    for (unsigned char c : action->text)
      if (c < 32 || c == 127) return "a text event holds no control characters";
    return nullptr;
  } else if (verb == "wheel") {
    action->kind = kInputWheel;
    long amount = 0;
    if (!ReadInteger(NextWord(&cursor, end), -kInputWheelMax, kInputWheelMax, &amount) || amount == 0)
      return "wheel needs a whole number from -1000 to 1000 other than 0";
    action->value = int(amount);
  } else if (verb.empty()) {
    return "an event is missing after the tick";
  } else {
    return "unknown event (move, down, up, key, keydown, keyup, text or wheel)";
  }
  // Only move, down, up and wheel reach this check. Anything after their arguments other than
  // blanks or a comment fails, for example "3 down left right".
  if (!rest(false).empty()) return "unexpected words at the end of the line";
  return nullptr;
}

}  // namespace

// Actions are gathered in a local vector and moved into `out` only at the end, so `out` is left
// unchanged on failure.
bool MParseInputScript(const char* text, size_t size, const char* name, std::vector<MInputAction>* out,
                       std::string* error) {
  std::vector<MInputAction> actions;
  const char* p = text;
  const char* end = text + size;
  long line = 0;
  long lastTick = 0;
  // `line` is 1-based and counts every line, skipped ones included; the message is cut to fit 511
  // characters.
  auto fail = [&](const char* what) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s:%ld: %s", name ? name : "input", line, what);
    *error = buffer;
    return false;
  };
  while (p < end) {
    ++line;
    // A line ends at '\n'. A '\r' just before it is dropped so CR LF files parse, and a last line
    // without a newline is still read.
    const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    const char* lineEnd = eol ? eol : end;
    const char* content = lineEnd;
    if (content > p && content[-1] == '\r') --content;
    if (size_t(content - p) > kInputLineMax) return fail("the line is longer than 1024 bytes");
    // Zero bytes are refused before parsing, since key names are handed on as C strings.
    if (memchr(p, '\0', size_t(content - p))) return fail("the line holds a zero byte");
    MInputAction action;
    bool skip = false;
    if (const char* problem = ParseLine(p, content, &action, &skip)) return fail(problem);
    if (!skip) {
      // Equal ticks are allowed, so several events can share one pass; lastTick starts at 0, the
      // lowest legal tick.
      if (action.tick < lastTick) return fail("ticks must not go backwards");
      if (actions.size() >= kInputEventsMax) return fail("more than 1000000 events");
      lastTick = action.tick;
      actions.push_back(std::move(action));
    }
    p = eol ? eol + 1 : end;
  }
  *out = std::move(actions);
  return true;
}

bool MLoadInputScript(const std::string& path, std::vector<MInputAction>* out, std::string* error) {
  // The "e" mode flag asks glibc to open the file close-on-exec.
  FILE* file = fopen(path.c_str(), "rbe");
  if (!file) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  std::string text;
  char chunk[65536];
  size_t got;
  bool tooLarge = false;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    // The size test comes before each append, so text never exceeds kInputFileMax. A file of
    // exactly 64 MiB is accepted; one byte more is refused.
    if (text.size() + got > size_t(kInputFileMax)) {
      tooLarge = true;
      break;
    }
    text.append(chunk, got);
  }
  // fread returning 0 does not tell end of file from an error, so ferror decides.
  const bool readError = ferror(file) != 0;
  fclose(file);
  if (tooLarge || readError) {
    *error = path + (tooLarge ? ": the file is larger than 64 MiB" : ": cannot be read");
    return false;
  }
  // The path serves as the name in parse error messages.
  return MParseInputScript(text.data(), text.size(), path.c_str(), out, error);
}

// ---------------------------------------------------------------------------------------------------------
// Replay

void MInputReplay::Feed(long tick, MInput* input, bool engineReady) {
  // With no input object nothing is consumed, including the pending releases.
  if (!input) return;
  // The releases queued by the previous call go out before this call's events, so a `key` press
  // stays down across exactly one call.
  for (int scancode : m_pendingReleases) input->Key(scancode, false);
  m_pendingReleases.clear();
  // Every action with a tick up to `tick` is sent, so tick values that are skipped between calls
  // lose no events.
  while (m_next < m_actions.size() && m_actions[m_next].tick <= tick) {
    const MInputAction& a = m_actions[m_next++];
    switch (a.kind) {
      case kInputMove: input->MoveTo(a.x, a.y); break;
      case kInputDown: input->Button(a.value, true); break;
      case kInputUp: input->Button(a.value, false); break;
      case kInputKey:
        input->Key(a.value, true);
        m_pendingReleases.push_back(a.value);  // a release in the same pass would make no edge
        break;
      case kInputKeyDown: input->Key(a.value, true); break;
      case kInputKeyUp: input->Key(a.value, false); break;
      // engineReady is passed on only for text and wheel events.
      case kInputText: input->Text(a.text.c_str(), engineReady); break;
      case kInputWheel: input->Wheel(a.value, engineReady); break;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Recording

MInputRecorder::~MInputRecorder() {
  if (m_file) fclose(m_file);
}

bool MInputRecorder::Open(const std::string& path) {
  if (m_file) fclose(m_file);
  // Opening for writing truncates the file; the "e" flag asks for close-on-exec as in the loader.
  m_file = fopen(path.c_str(), "we");
  // The header starts with '#', so the parser skips it as a comment.
  if (m_file) fputs("# velloc input, one event per line: TICK EVENT ARGUMENTS\n", m_file);
  return m_file != nullptr;
}

void MInputRecorder::SetTick(long tick) {
  if (m_file) fflush(m_file);
  // Clamping keeps every written tick inside the range the parser accepts.
  m_tick = tick < 0 ? 0 : tick > kInputTickMax ? kInputTickMax : tick;
}

void MInputRecorder::Move(float x, float y) {
  if (!m_file || !std::isfinite(x) || !std::isfinite(y)) return;
  auto clamp = [](float v) { return v < -kInputCoordinateMax ? -kInputCoordinateMax : v > kInputCoordinateMax ? kInputCoordinateMax : double(v); };
  // Non-finite positions are dropped and the others are clamped to the parser's range; "%.2f"
  // rounds to hundredths, so a replayed position can differ by up to 0.005.
  fprintf(m_file, "%ld move %.2f %.2f\n", m_tick, clamp(x), clamp(y));
}

void MInputRecorder::Button(int button, bool down) {
  // Buttons outside 1 to 3 have no name in the file format and are not written.
  if (m_file && button >= 1 && button <= 3) fprintf(m_file, "%ld %s %s\n", m_tick, down ? "down" : "up", NameOfButton(button));
}

void MInputRecorder::Key(int scancode, bool down) {
  const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
  // Keys for which SDL gives no name, null or empty, are not written, since the parser needs one.
  if (m_file && name && name[0]) fprintf(m_file, "%ld %s %s\n", m_tick, down ? "keydown" : "keyup", name);
}

void MInputRecorder::Text(const char* utf8) {
  if (!m_file || !utf8) return;
  // Control characters cannot be replayed; longer texts are cut at a character boundary.
  size_t length = 0;
  // Scans at most kInputTextMax bytes; a control byte within them drops the whole event, since the
  // parser would refuse the line.
  for (const char* p = utf8; *p && length < kInputTextMax; ++p, ++length)
    if (static_cast<unsigned char>(*p) < 32 || *p == 127) return;
  while (length > 0 && length < strlen(utf8) && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  // Empty text is not written, matching the parser's refusal of an empty text event.
  if (length > 0) fprintf(m_file, "%ld text %.*s\n", m_tick, int(length), utf8);
}

void MInputRecorder::Wheel(int amount) {
  // A zero amount is dropped and the others are clamped to ±kInputWheelMax, the same rules the
  // parser applies.
  if (!m_file || amount == 0) return;
  if (amount > kInputWheelMax) amount = kInputWheelMax;
  if (amount < -kInputWheelMax) amount = -kInputWheelMax;
  fprintf(m_file, "%ld wheel %d\n", m_tick, amount);
}
