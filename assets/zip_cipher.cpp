/*
 * Implements the three-key stream cipher. The constructor feeds each password byte to Update, and
 * StreamByte takes a keystream byte from the third key's low 16 bits. Decrypt and Encrypt XOR each
 * byte with that keystream byte, so one object must see an entry's bytes in order.
 */
#include "assets/zip_cipher.h"

#include <zlib.h>

namespace {

// One step of the CRC-32 (reflected polynomial 0xEDB88320) that updates the keys.
uint32_t CrcStep(uint32_t crc, uint8_t byte) {
  static const z_crc_t* table = get_crc_table();
  return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

MZipCipher::MZipCipher(const char* password) {
  m_keys[0] = 0x12345678u;
  m_keys[1] = 0x23456789u;
  m_keys[2] = 0x34567890u;
  for (const char* p = password; p && *p; ++p) Update(static_cast<uint8_t>(*p));
}

uint8_t MZipCipher::StreamByte() const {
  uint32_t temp = (m_keys[2] & 0xFFFFu) | 2u;
  return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
}

void MZipCipher::Update(uint8_t plain) {
  m_keys[0] = CrcStep(m_keys[0], plain);
  m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFFu)) * 134775813u + 1u;
  m_keys[2] = CrcStep(m_keys[2], static_cast<uint8_t>(m_keys[1] >> 24));
}

void MZipCipher::Decrypt(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    data[i] = static_cast<uint8_t>(data[i] ^ StreamByte());
    // Update gets the recovered plaintext, as in Encrypt, so both sides' keys stay equal.
    Update(data[i]);
  }
}

void MZipCipher::Encrypt(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t plain = data[i];
    data[i] = static_cast<uint8_t>(plain ^ StreamByte());
    Update(plain);
  }
}
