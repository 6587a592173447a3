// Synthesised placeholder sounds: short tones, sweeps, noise bursts, a siren and little jingles, written
// as 16-bit mono PCM WAVE, or encoded to MP3 with the lame command for ".mp3" names.
#pragma once

#include "AssetTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// Renders the row's samples (normalised to its `vol` peak). Styles and their args:
//   tone:  wave f0 f1 sweep(exp|lin) dur att rel decay harm vib vibd noise lp lp1 ndecay
//   noise: lp lp1 dur att rel decay [f0 f1 tone]
//   siren: f0 f1 swing dur wave harm
//   notes: notes=C5+E5:0.2,r:0.1,...  wave harm nrel ndecay legato tail
// Common: rate (Hz, default 44100), vol (peak 0..1), seed (varies the noise).
bool synthesize(const Row& row, std::vector<int16_t>& pcm, int& rate, std::string& error);

// Writes row.name under outDir. MP3s go through a temporary WAV in workDir.
bool generateSound(const Row& row, const std::string& outDir, const std::string& workDir,
                   const std::string& lame, std::string& error);

} // namespace assetgen
