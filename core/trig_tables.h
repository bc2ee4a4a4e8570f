// Sine and cosine tables of 65,536 entries per full turn; the engine's rotation arithmetic reads them
// instead of calling the library.
#pragma once

#include <cstdint>

constexpr int kTrigTableSize = 65536;
/// Table steps per degree (65,536 / 360).
constexpr double kTrigStepsPerDegree = 182.04445;

/// The table index of a number of table steps: truncated toward zero, then wrapped to 16 bits, so
/// negative and huge values wrap around. NaN and infinities give 0.
uint16_t TrigIndex(double steps);

/// Fills the tables now (they are filled on first use otherwise): the game calls it at start, so that
/// no frame pays for them and tools that never turn anything start quickly.
void PrepareTrigTables();

/// Entry i of the tables: sin and cos of i * 2pi / 65,536.
float SinAt(uint16_t index);
float CosAt(uint16_t index);

/// Sine and cosine of an angle in degrees (index = degrees * 182.04445).
inline float SinDegrees(double degrees) { return SinAt(TrigIndex(degrees * kTrigStepsPerDegree)); }
inline float CosDegrees(double degrees) { return CosAt(TrigIndex(degrees * kTrigStepsPerDegree)); }
/// Sine and cosine of a fraction of a full turn (index = fraction * 65,536).
inline float SinTurn(double fraction) { return SinAt(TrigIndex(fraction * kTrigTableSize)); }
inline float CosTurn(double fraction) { return CosAt(TrigIndex(fraction * kTrigTableSize)); }
