// Subtitles of video elements: the SubRip file next to a "movie_" element is read once when its scene is
// prepared; the start and duration of every title go to two array variables of the scene's script, and
// the texts are checked against the localization, where the texts shown to the player live.
#pragma once

#include <cstddef>

class MArray;
struct MElement;

/// How the localization is reached: the text of a key (null when missing), and whether the current
/// language is the default one (only then are the texts compared).
struct MSubtitleCheck {
  const char* (*text)(const char* key, void* user) = nullptr;
  void* user = nullptr;
  bool defaultLanguage = true;
};

/// Reads "<scene folder>/<element name>.srt" for a "movie_" element (a missing file means no subtitles)
/// and stores the titles in the scene script's "Subtitles_sub_<name>_time[]" and "..._duration[]".
void MLoadSubtitles(MElement* element, const MSubtitleCheck& check);

/// The reading itself. `file` names the file in messages; `sceneName` and `elementName` name the element
/// ("$scene:element"), `shortName` is the element name after "movie_". Title k is the k-th element of
/// `times` and `durations` (either may be null). Returns the number of titles stored.
int MReadSubtitles(const char* text, size_t length, const char* file, const char* sceneName, const char* elementName,
                   const char* shortName, MArray* times, MArray* durations, const MSubtitleCheck& check);
