// Localized texts: the choice of language and its file-name suffix, the key-to-text table read from
// "data/_localization<suffix>.txt", texts with placeholders, the window title, and the script built-ins
// has_local_text, get_local_text and set_local_text.
//
// The engine owns one MLocalization and calls, at its start:
//   localization.Configure(game.Settings());           // BuildSupportedLanguages, BuildLocalizationReplaceChar
//   localization.ChooseLanguage(forcedLanguageOrNull);  // the player option forced_language
//   localization.LoadTexts(MLocalization::KeysArray(mainModule));
//   localization.MakeCurrent();                          // the built-ins now answer from it
// and later localization.WindowTitle(settings, editionFlag) for the window.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.h"

class MArray;
class MConfigurationAsset;
class MScript;

class MLocalization {
 public:
  /// A language code holds at most 15 bytes.
  static constexpr size_t kLanguageCapacity = 16;
  /// A text composed from placeholders holds at most 4095 bytes.
  static constexpr size_t kComposedCapacity = 4096;
  /// A window title holds at most 255 bytes.
  static constexpr size_t kTitleCapacity = 256;

  MLocalization();
  /// Stops being the current localization when it is.
  ~MLocalization();
  MLocalization(const MLocalization&) = delete;
  MLocalization& operator=(const MLocalization&) = delete;

  // ---- Language

  /// Reads `BuildSupportedLanguages` and `BuildLocalizationReplaceChar` from the project settings.
  void Configure(const MConfigurationAsset& settings);
  /// Sets the comma-separated list of supported codes (null: none).
  void SetSupportedLanguages(const char* list);
  /// The replacement character becomes the first UTF-8 character of `text`; "%" for null or empty.
  void SetReplacementCharacter(const char* text);
  /// The replacement character's bytes (one to four), zero-terminated.
  const char* ReplacementCharacter() const { return m_replace; }

  /// True when `code` equals one of the supported list's comma-separated items exactly (and is not empty).
  bool IsSupported(const char* code) const;

  /// Chooses the language: a non-empty forced code that is supported or exactly "en", else the key
  /// "Language" of "data/language.txt" (at most 15 bytes). A non-empty supported code gives the suffix
  /// "_<code>"; anything else leaves code and suffix empty. A forced code longer than 15 bytes is no code.
  void ChooseLanguage(const char* forcedLanguage);
  /// The language code ("" for the project's default files).
  const char* Language() const { return m_language; }
  /// "_" and the code, or "" when no language applies.
  const char* Suffix() const { return m_suffix; }
  /// `path` with the language suffix inserted before the extension of its last component (appended when
  /// that component has none): "data/game_title.txt" gives "data/game_title_de.txt".
  std::string SuffixedPath(const char* path) const;

  // ---- Texts

  /// Empties the table and `keys` (may be null), then reads "data/_localization<suffix>.txt" through the
  /// archive layer. Format problems are logged (category "Localization") and reading goes on. Returns
  /// false when the file cannot be read; the table then stays empty.
  bool LoadTexts(MArray* keys);
  /// Parses `length` bytes of localization text (cut at a zero byte) into the table, after emptying it
  /// and `keys`. Every accepted key is appended to `keys` as a text value, in file order.
  void LoadFromText(const char* text, size_t length, MArray* keys);
  /// Empties the table and `keys` (may be null).
  void Clear(MArray* keys);
  /// The array `Localization_keys[]` of the main module, created when missing. Null for a null module.
  static MArray* KeysArray(MScript* mainModule);

  /// The text of `key`, or null when the table has none. The name belongs to the names table.
  MName* Find(const MName* key) const;
  /// Find by text; a text that was never interned has no entry.
  MName* Find(const char* key) const;
  /// Sets the text of `key`, adding the key when the table lacks it. False for a null key or text.
  bool Set(MName* key, MName* text);
  /// Number of keys in the table.
  size_t Count() const { return m_table.size(); }

  /// The text of `key` with its placeholders filled: the n-th replacement character becomes the text
  /// form of args[n - 1], or nothing when there is no such argument. Results longer than 4095 bytes are
  /// cut at a UTF-8 character boundary. Null when the key has no text; the text itself when it holds no
  /// placeholder. The result belongs to the names table.
  MName* Compose(const MName* key, int argc, const MValue* args);

  /// The window title: key "TitleCE" (with `collectorsEdition`) or "Title" of
  /// "data/game_title<suffix>.txt" when that file exists and is not empty; otherwise the text of the key
  /// `BuildGameTitleLocKey` (default "game_title"); when still empty, `BuildTitleName` ": "
  /// `BuildGameName` (either alone when the other is empty, "Game" when both are). At most 255 bytes,
  /// cut at a UTF-8 character boundary.
  std::string WindowTitle(const MConfigurationAsset& settings, bool collectorsEdition) const;

  // ---- Supported characters (the characters the game's fonts can show and the player may type)

  /// Resets the supported characters to the printable ASCII range (space to '~'), then reads
  /// "data/_interface/fonts/characters.cfg": on each line leading control characters are skipped and
  /// the others dropped; empty lines and lines beginning with ';' are ignored; every other line adds its
  /// characters. A missing file leaves the ASCII range only. Returns whether the file was read.
  bool LoadCharacters();
  /// The same over `length` bytes of text (cut at a zero byte).
  void LoadCharactersFromText(const char* text, size_t length);
  /// True for a code point below 0x11000 that one of the character sets holds.
  bool IsCharacterSupported(uint32_t code) const { return code < kCharacterFlags && m_characters[code]; }
  /// The character sets: the ASCII range first, then one per accepted line, each holding its distinct
  /// characters in ascending order as UTF-8.
  const std::vector<std::string>& CharacterSets() const { return m_characterSets; }

  // ---- Built-ins

  /// Makes this the localization that the built-ins read and write, and installs them (with the
  /// character test of is_character_supported).
  void MakeCurrent();
  /// The current localization, or null (the built-ins then find no texts).
  static MLocalization* Current();

 private:
  void AddEntry(const char* key, size_t keyLength, const std::string& text, int line, MArray* keys);

  char m_language[kLanguageCapacity] = {};
  char m_suffix[kLanguageCapacity + 1] = {};
  char m_replace[5] = {'%', 0, 0, 0, 0};
  std::string m_supported;
  std::unordered_map<const MName*, MName*> m_table;
  char m_scratch[2 * kComposedCapacity];
  static constexpr uint32_t kCharacterFlags = 0x11000;
  std::bitset<kCharacterFlags> m_characters;
  std::vector<std::string> m_characterSets;
};

/// The length of the longest start of `text` (of `length` bytes) that holds at most `limit` bytes and
/// does not end inside a UTF-8 character: a character whose lead byte announces more bytes than fit is
/// left out whole. Bytes that form no character (stray continuation bytes) may be cut anywhere.
size_t MUtf8CutLength(const char* text, size_t length, size_t limit);
