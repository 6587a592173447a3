#pragma once
#include <string>

// The desktop's account uuid: a random (version 4) UUID made once from the system's CSPRNG and kept
// in the writable directory, so that the ranking account survives restarts.
class DeviceUUID {
  public:
    static constexpr const char* kFileName = "DeviceUUID";

    // The stored uuid; made and stored on first use (or when the file is damaged). "" only when no
    // random bytes could be had. A uuid that cannot be stored is still kept for this run.
    static std::string Get();
    // A new v4 UUID in lower-case 8-4-4-4-12 form; "" when the CSPRNG fails.
    static std::string Generate();
    static bool IsValid(const std::string& uuid);
    // Forgets the uuid of this run (tests that change the writable directory).
    static void ResetCache();
};
