#pragma once

// The byte store under the save records: whole files in, whole files out.
class FileInterface {
  public:
    virtual ~FileInterface() = default;
    // The deciphered body of the file (padding included), allocated with new[]; the caller releases it
    // with delete[] and uses only the first `size` bytes. Null when the file is missing or unreadable.
    virtual unsigned char* Load(const char* path, unsigned int& size) = 0;
    // Enciphers `length` bytes and writes them to `path`; false when nothing usable was written.
    virtual bool Save(const unsigned char* data, unsigned int length, const char* path) = 0;
};
