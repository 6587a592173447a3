#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// Blowfish in electronic-codebook mode with the save files' block layout: each 8-byte block is two
// little-endian 32-bit words, left half first (the phone build's order, not the usual big-endian one).
class BlowfishEcb {
  public:
    // Keys the cipher with `length` bytes (1 to 72).
    BlowfishEcb(const unsigned char* key, size_t length);
    ~BlowfishEcb();
    BlowfishEcb(const BlowfishEcb&) = delete;
    BlowfishEcb& operator=(const BlowfishEcb&) = delete;

    // Both work in place on whole blocks; `length` must be a multiple of 8.
    void encipher(unsigned char* data, size_t length) const;
    void decipher(unsigned char* data, size_t length) const;

    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kMaxKeyLength = 72;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
