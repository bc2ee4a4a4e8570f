// MGameProperties: named values shared by all profiles ("game.sav" in the user folder), kept by the
// application across engine restarts. Each property has a number and may have a text; the file is read
// once at start and written again after every change.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"

class MGameProperties {
 public:
  struct Property {
    MName* name = nullptr;
    double number = 0;
    MName* text = nullptr;  // null: none
  };

  /// The properties' file (empty: nothing is read or written).
  void SetPath(std::string path) { m_path = std::move(path); }
  const std::string& Path() const { return m_path; }

  /// Reads the file; a missing or unreadable file leaves the list empty (the damaged file is moved aside).
  /// Returns whether a file was read.
  bool Load();
  /// Writes the file now. Returns success.
  bool Save() const;

  /// The property `name`, created with the number 0 when missing.
  Property& Get(MName* name);
  /// The property `name`, or null.
  const Property* Find(const MName* name) const;
  /// Stores a text, or a number (any other value stores 0), then writes the file.
  void Set(MName* name, const MValue& value);
  /// The value scripts read: the text when there is one, else the number.
  static MValue ValueOf(const Property& p);

  const std::vector<Property>& All() const { return m_list; }
  void Clear() { m_list.clear(); }

  /// The bytes of the file for `list` / the list read from `bytes` (false when not sound).
  static std::vector<uint8_t> Encode(const std::vector<Property>& list);
  static bool Decode(const std::vector<uint8_t>& bytes, std::vector<Property>* list);

 private:
  std::string m_path;
  std::vector<Property> m_list;
};

/// The properties the built-ins `get_game_property` and `set_game_property` use (not owned; null: none).
void MSetCurrentGameProperties(MGameProperties* properties);
MGameProperties* MCurrentGameProperties();
