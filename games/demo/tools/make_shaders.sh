#!/bin/sh
# Writes the demo's shader files into tools/data/_shaders: the shared include, the shader list and
# glow.cgc, whose blocks (a line count, then that many lines) are counted here so that they always
# match. Block 0 is the Cg program for Direct3D 9, blocks 1-2 GLSL for OpenGL, blocks 3-4 GLSL ES.
# Run from anywhere; the output is committed.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/data/_shaders"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

block() {  # block FILE: appends FILE to glow.cgc as one block
  lines=$(wc -l < "$1")
  printf '%s\n' "$lines" >> "$tmp/glow.cgc"
  cat "$1" >> "$tmp/glow.cgc"
}

cat > "$out/_common.chc" <<'GLSL'
// Shared helpers of the demo's GLSL shaders (registered as "_common.chc").
float pulse(float time, float speed) { return 0.5 + 0.5 * sin(time * speed); }
vec3 glow(vec3 c, float amount) { return c + (vec3(1.0, 0.92, 0.65) - c) * clamp(amount, 0.0, 1.0); }
GLSL

printf 'glow\n' > "$out/_shaders.json"

cat > "$tmp/cg" <<'CG'
float4x4 _MVP;
sampler2D _Texture;
float _Time;
float strength;
float speed;
struct VsOut { float4 position : POSITION; float4 color : COLOR; float2 uv : TEXCOORD0; };
VsOut vs(float3 position : POSITION, float4 color : COLOR, float2 uv : TEXCOORD0) {
  VsOut o;
  o.position = mul(_MVP, float4(position, 1.0));
  o.color = color;
  o.uv = uv;
  return o;
}
float4 ps(float4 color : COLOR, float2 uv : TEXCOORD0) : COLOR {
  float4 c = tex2D(_Texture, uv) * color;
  float amount = saturate(strength * (0.5 + 0.5 * sin(_Time * speed)));
  return float4(c.rgb + (float3(1.0, 0.92, 0.65) - c.rgb) * amount, c.a);
}
CG

cat > "$tmp/vertex" <<'GLSL'
#version 120
#include "_common.chc"
attribute vec3 POSITION;
attribute vec4 COLOR;
attribute vec2 TEXCOORD0;
uniform mat4 _MVP;
uniform float _Time;
uniform float _strength;
uniform float _speed;
varying vec4 v_color;
varying vec2 v_uv;
varying float v_amount;
void main() {
  gl_Position = _MVP * vec4(POSITION, 1.0);
  v_color = COLOR;
  v_uv = TEXCOORD0;
  // The pulse is the same for the whole draw: worked out per vertex, not per pixel.
  v_amount = clamp(_strength * pulse(_Time, _speed), 0.0, 1.0);
}
GLSL

cat > "$tmp/pixel" <<'GLSL'
#version 120
#include "_common.chc"
uniform sampler2D _Texture;
varying vec4 v_color;
varying vec2 v_uv;
varying float v_amount;
void main() {
  vec4 c = texture2D(_Texture, v_uv) * v_color;
  gl_FragColor = vec4(glow(c.rgb, v_amount), c.a);
}
GLSL

sed -e 's/^#version 120$/precision mediump float;/' "$tmp/vertex" > "$tmp/es_vertex"
sed -e 's/^#version 120$/precision mediump float;/' "$tmp/pixel" > "$tmp/es_pixel"

: > "$tmp/glow.cgc"
block "$tmp/cg"
block "$tmp/vertex"
block "$tmp/pixel"
block "$tmp/es_vertex"
block "$tmp/es_pixel"
mv "$tmp/glow.cgc" "$out/glow.cgc"
echo "wrote $out"
