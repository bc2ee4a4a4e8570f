// Shaders on elements: `set_shader` gives an element's visual a shader asset of
// "tools/data/_shaders/<name>", `set_shader_param` keeps named parameter values on elements, and the
// scene renderer's material hook hands both to the renderer when the element is drawn.
#pragma once

class MAsset;
class MSceneWorld;
struct MElement;
struct MMaterialParam;
class MMaterial;

/// Most parameters one element keeps; further names are refused with a message.
constexpr int kMaxShaderParams = 32;

/// Installs set_shader and set_shader_param. Process-wide; idempotent.
void MInstallShaderBuiltins();

/// Gives the element's visual the shader named `name` ("" or null: no shader), acquiring and loading
/// the asset now and releasing the one held before. Sets element flags 0x4000 and 0x800 when the
/// shader has a material; clears 0x4000 when there is no shader. Returns whether the element now
/// draws with a material.
bool MSetElementShader(MElement* element, const char* name);

/// Sets the element's parameter `name` (kept as given; an interned text) to `count` (1-4) values,
/// adding it after the ones set before. False (logged) past kMaxShaderParams or without a world.
bool MSetElementShaderParam(MElement* element, const char* name, const float* values, int count);

/// Gives `clone` the shader flag and a copy of the parameters of `source`.
void MCopyElementShader(const MElement* source, MElement* clone);

/// The element's material and parameter list for drawing, or null when it draws without one (flag 0x4000
/// clear, no shader, or a shader that did not build).
MMaterial* MElementMaterial(const MElement* element, const MMaterialParam** params);
