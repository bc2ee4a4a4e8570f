// The traditional PKWARE zip encryption (the stream cipher of the ZIP application note, section 6.1).
// The system's minizip is built without it, so the archive and the pak writer use this one.
#pragma once

#include <cstddef>
#include <cstdint>

/// Size of the encryption header that starts every encrypted entry's data.
constexpr size_t kZipCipherHeader = 12;

/// The three-key cipher state, initialised from a password.
class MZipCipher {
 public:
  /// Starts the keys from `password` (bytes up to the terminator).
  explicit MZipCipher(const char* password);
  /// Decrypts `length` bytes in place.
  void Decrypt(uint8_t* data, size_t length);
  /// Encrypts `length` bytes in place.
  void Encrypt(uint8_t* data, size_t length);

 private:
  uint8_t StreamByte() const;
  void Update(uint8_t plain);
  uint32_t m_keys[3];
};
