// Text forms of values. Objects that live in higher subsystems are named through hooks those subsystems
// register at start, so core never includes their headers.
#pragma once

#include <cstddef>

#include "core/text_builder.h"
#include "core/value.h"

/// Callers build text forms in buffers of this size.
constexpr size_t kValueTextCapacity = 65536;

/// The names that make up an object's text form. Fields a kind does not use stay null.
struct MObjectNames {
  const MName* scene = nullptr;   // the owning scene's name (elements, groups, functions, classes, ...)
  const MName* name = nullptr;    // the object's own name (the class name for objects)
  const MName* member = nullptr;  // the member name of an object member (tag 77)
};

/// Fills the names of the object referenced by a value of an object tag. Returns false when the object
/// cannot be named (its text form is then "?").
using MObjectNamesFn = bool (*)(const MValue& value, MObjectNames* out);
/// The value a reference node (tags 263 and 264) refers to, or null when it refers to nothing.
using MReferencedValueFn = const MValue* (*)(const MValue& reference);
/// The name of the scene that owns a script context, or null.
using MScriptSceneNameFn = const MName* (*)(const MScript* script);

/// Installs the namer of one object tag (66-73, 75-77); null removes it. Script arrays (74) are named by
/// core through the script-scene hook below.
void SetObjectNamesHook(uint32_t tag, MObjectNamesFn fn);
/// Installs the resolver of one reference node tag (263 or 264); null removes it.
void SetReferencedValueHook(uint32_t tag, MReferencedValueFn fn);
/// Installs the function that names a script context's scene; null removes it.
void SetScriptSceneNameHook(MScriptSceneNameFn fn);
/// The scene name of a script context through the installed hook, or null.
const MName* ScriptSceneName(const MScript* script);

/// Appends the text form of a number: the integer when the thousandths are 0, else one, two or three
/// decimals ("2", "2.5", "2.25", "2.125", "0.333"). Infinities print as "inf" / "-inf", NaN as "nan".
void AppendNumberText(double x, MTextBuilder& out);

/// Appends the text form of a value: nothing for null, numbers as above, the bytes of a text, "$hall:door"
/// for scene objects, "+hall" for scenes and items, "<hall:Class>" for objects, the referenced value for
/// reference nodes and "?" for anything else.
void AppendText(const MValue& value, MTextBuilder& out);

/// Appends the text form to the NUL-terminated text in `buffer` (of `capacity` bytes), cutting what does
/// not fit. Returns the new length of the text.
size_t AppendText(const MValue& value, char* buffer, size_t capacity);
