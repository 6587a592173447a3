/*
 * Turns one table row into a sound file. synthesize mixes tones and filtered noise into a buffer
 * of doubles according to the row's style, scales the loudest sample to the row's volume and
 * converts the result to 16-bit samples. generateSound wraps those samples as WAV bytes and either
 * writes them directly or passes them through a temporary file to the external encoder for MP3.
 * Noise is seeded from the row itself, so the same row repeats the same noise.
 */
#include "SoundGen.h"

#include "Output.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Handed to posix_spawn so the encoder inherits this process's environment.
extern char** environ;

namespace assetgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source (no global random state, same sequence on every machine).
struct Noise {
    uint64_t s;
    // The seed goes through one step of the generator first, so even seed 0 starts from a non-zero
    // state.
    explicit Noise(uint64_t seed) : s(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits fit a double exactly; divided by 2^52 they span 0 up to but not
        // including 2, so the result lies in [-1, 1).
        return static_cast<double>((s >> 11) & ((1ULL << 53) - 1)) / static_cast<double>(1ULL << 52) - 1.0;
    }
};

// Hashes a row name into a noise seed. Reading the bytes as unsigned char keeps values above 127
// from being sign-extended, which would make the hash depend on the platform.
uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Phase counts cycles, not radians, and just its fractional part matters, so callers may let it
// grow. The triangle runs from -1 at p = 0 to 1 at p = 0.5 and back. An unrecognised kind falls
// through to the sine.
double wave(const std::string& kind, double phase) {
    double p = phase - std::floor(phase);
    if (kind == "square")
        return p < 0.5 ? 0.8 : -0.8;
    if (kind == "triangle")
        return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    if (kind == "saw")
        return 2 * p - 1;
    return std::sin(2 * kPi * p);
}

// Note names like C5, F#4, Bb3 (A4 = 440 Hz) or plain frequencies in Hz; 0 or "r" is a rest.
bool noteFreq(const std::string& s, double& f) {
    if (s == "r" || s == "0") {
        f = 0;
        return true;
    }
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'G') {
        // Semitones above C, because octave numbers change at C; that is why A and B have the
        // largest values.
        static const int semis[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        int n = semis[s[0] - 'A'];
        size_t i = 1;
        if (i < s.size() && s[i] == '#') {
            ++n;
            ++i;
        } else if (i < s.size() && s[i] == 'b') {
            --n;
            ++i;
        }
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        int octave = s[i] - '0';
        // C5 gives 6 * 12 + 0 = 72, three semitones above A4 at 69, so about 523.25 Hz.
        int midi = (octave + 1) * 12 + n;
        f = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        return true;
    }
    try {
        // Text that does not start with a number makes stod throw, which the catch turns into
        // false.
        f = std::stod(s);
        return f >= 0;
    } catch (...) {
        return false;
    }
}

// Attack / release ramps and an optional exponential decay.
double envelope(double t, double dur, double att, double rel, double decay) {
    double e = 1;
    if (att > 0 && t < att)
        e *= t / att;
    // The ramps multiply, so a sound shorter than att + rel has both active together and stays
    // below full level.
    if (rel > 0 && t > dur - rel)
        e *= std::max(0.0, (dur - t) / rel);
    // Decay is a rate per second: a value of 5 leaves about 37% after 0.2 seconds.
    if (decay > 0)
        e *= std::exp(-decay * t);
    return e;
}

// The tone colour passed to addTone. With harm and vib at 0 it is the bare waveform at a steady
// pitch.
struct Voice {
    std::string wave = "sine";
    double harm = 0; // share of the octave overtone
    double vib = 0;  // vibrato rate (Hz)
    double vibd = 0; // vibrato depth (ratio of the frequency)
};

// Adds one tone gliding from f0 to f1 into out[start, start + n).
void addTone(std::vector<double>& out, size_t start, size_t n, int rate, double f0, double f1, bool expSweep,
             const Voice& v, double att, double rel, double decay, double gain) {
    // Phase is summed sample by sample because the frequency can change; computing it as f * t
    // would give the wrong pitch during a glide.
    double phase = 0, phase2 = 0;
    double dur = static_cast<double>(n) / rate;
    // A tone running past the end of out is cut there, while its envelope is still timed for the
    // full n samples.
    for (size_t i = 0; i < n && start + i < out.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double k = dur > 0 ? t / dur : 0;
        // Halfway from 200 to 800 Hz the exponential sweep is at 400 and the linear one at 500. A
        // zero or negative end has no usable ratio, so it takes the linear path.
        double f = expSweep && f0 > 0 && f1 > 0 ? f0 * std::pow(f1 / f0, k) : f0 + (f1 - f0) * k;
        if (v.vib > 0)
            f *= 1 + v.vibd * std::sin(2 * kPi * v.vib * t);
        phase += f / rate;
        phase2 += 2 * f / rate;
        // The two weights add up to 1, so for harm between 0 and 1 the overtone does not raise the
        // peak range.
        double s = wave(v.wave, phase) * (1 - v.harm) + wave(v.wave, phase2) * v.harm;
        out[start + i] += gain * s * envelope(t, dur, att, rel, decay);
    }
}

// Mixes noise into out[start, start + n), with the filter cutoff moving linearly from lp0 to lp1
// Hz. The caller's rng advances one step per sample written.
void addNoise(std::vector<double>& out, size_t start, size_t n, int rate, double lp0, double lp1, double att,
              double rel, double decay, double gain, Noise& rng) {
    double y = 0, dur = static_cast<double>(n) / rate;
    for (size_t i = 0; i < n && start + i < out.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double lp = lp0 + (lp1 - lp0) * (dur > 0 ? t / dur : 0);
        // A 4000 Hz cutoff at rate 44100 gives a of about 0.43: each sample moves y 43% of the way
        // to the new noise value. A lower cutoff moves it less and sounds duller.
        double a = 1 - std::exp(-2 * kPi * lp / rate); // one-pole low-pass
        y += a * (rng.next() - y);
        out[start + i] += gain * y * envelope(t, dur, att, rel, decay);
    }
}

// Builds the header and samples byte by byte, low byte first, so the output does not depend on the
// machine's byte order.
std::string wavBytes(const std::vector<int16_t>& pcm, int rate) {
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>(v >> 8));
    };
    uint32_t dataSize = static_cast<uint32_t>(pcm.size() * 2);
    b += "RIFF";
    // The 36 bytes after this field and before the samples are 4 for WAVE, 24 for the fmt chunk
    // and 8 for the data chunk's header.
    u32(36 + dataSize);
    b += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per sample frame, then bits per sample: 88200, 2 and 16 at
    // 44100 Hz.
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    b += "data";
    u32(dataSize);
    for (int16_t s : pcm)
        u16(static_cast<uint16_t>(s));
    return b;
}

bool runLame(const std::string& lame, const std::string& in, const std::string& out, std::string& error) {
    // Constant bit rate, mono, no ReplayGain analysis and no LAME/Xing info frame: the info frame would
    // carry the encoder's version string, and nothing here needs gapless playback.
    std::vector<std::string> args = {lame, "--quiet", "-b", "64", "--noreplaygain", "-m", "m", "-t", in, out};
    // These pointers refer to the strings in args, so args must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so lame must be a usable path. No shell is involved, so
    // spaces in file names need no quoting.
    if (posix_spawn(&pid, lame.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        error = "cannot run " + lame;
        return false;
    }
    int status = 0;
    // An encoder killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = lame + " failed on " + in;
        return false;
    }
    return true;
}

} // namespace

bool synthesize(const Row& row, std::vector<int16_t>& pcm, int& rate, std::string& error) {
    rate = static_cast<int>(row.num("rate", 44100));
    const double dur = row.num("dur", 0.3);
    const double vol = row.num("vol", 0.7);
    // These limits also bound the first buffer: at most 10 * 48000 = 480000 samples.
    if (rate < 8000 || rate > 48000 || dur <= 0 || dur > 10 || vol <= 0 || vol > 1) {
        error = "sound rate, duration or volume out of range";
        return false;
    }
    Voice v;
    v.wave = row.arg("wave", "sine");
    v.harm = row.num("harm", 0);
    v.vib = row.num("vib", 0);
    v.vibd = row.num("vibd", 0);
    // Mixing in the name gives differently named rows their own noise; the seed argument picks
    // another variation for the same name.
    Noise rng(fnv(row.name) + static_cast<uint64_t>(row.num("seed", 0)));
    size_t n = static_cast<size_t>(std::lround(dur * rate));
    std::vector<double> buf(n, 0.0);
    const double att = row.num("att", 0.005), rel = row.num("rel", 0.03), decay = row.num("decay", 0);
    const bool expSweep = row.arg("sweep", "exp") == "exp";

    if (row.style == "tone") {
        // Without f1 the pitch stays at f0.
        double f0 = row.num("f0", 440), f1 = row.num("f1", f0);
        addTone(buf, 0, n, rate, f0, f1, expSweep, v, att, rel, decay, 1.0);
        if (row.num("noise", 0) > 0)
            addNoise(buf, 0, n, rate, row.num("lp", 4000), row.num("lp1", row.num("lp", 4000)), att, rel,
                     row.num("ndecay", decay), row.num("noise", 0), rng);
    } else if (row.style == "noise") {
        addNoise(buf, 0, n, rate, row.num("lp", 3000), row.num("lp1", row.num("lp", 3000)), att, rel, decay,
                 1.0, rng);
        // Here the tone is optional: giving f0 switches it on, at half the noise's gain by
        // default.
        if (row.has("f0"))
            addTone(buf, 0, n, rate, row.num("f0", 100), row.num("f1", row.num("f0", 100)), expSweep, v, att,
                    rel, decay, row.num("tone", 0.5));
    } else if (row.style == "siren") {
        // Two-tone wail: the pitch swings between f0 and f1 `rate` times a second.
        double f0 = row.num("f0", 600), f1 = row.num("f1", 900), swing = row.num("swing", 2);
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / rate;
            // The cosine starts the pitch at f0. With swing 2 it reaches f1 after 0.25 seconds and
            // is back at f0 after 0.5.
            double f = f0 + (f1 - f0) * (0.5 - 0.5 * std::cos(2 * kPi * swing * t));
            phase += f / rate;
            buf[i] = (wave(v.wave, phase) * (1 - v.harm) + wave(v.wave, 2 * phase) * v.harm) *
                     envelope(t, dur, att, rel, decay);
        }
    } else if (row.style == "notes") {
        // notes=NOTE[+NOTE...]:seconds,...  Each step sounds its notes together; steps follow each other.
        // The sound lasts as long as its steps plus `tail` seconds; `dur` is not used.
        struct Step {
            // Empty for a rest, whose len still moves the position forward.
            std::vector<double> freqs;
            size_t len;
        };
        std::vector<Step> seq;
        size_t total = 0;
        for (const auto& step : split(row.arg("notes"), ',')) {
            auto parts = split(step, ':');
            double len = 0;
            if (parts.size() != 2) {
                error = "note step '" + step + "' is not NOTE:seconds";
                return false;
            }
            try {
                len = std::stod(parts[1]);
            } catch (...) {
                error = "bad note length in '" + step + "'";
                return false;
            }
            Step st{{}, static_cast<size_t>(std::lround(len * rate))};
            for (const auto& name : split(parts[0], '+')) {
                double f;
                if (!noteFreq(name, f)) {
                    error = "bad note '" + name + "'";
                    return false;
                }
                if (f > 0)
                    st.freqs.push_back(f);
            }
            total += st.len;
            seq.push_back(st);
        }
        // Replaces the buffer sized from dur, now that the total length of the steps is known.
        buf.assign(total + static_cast<size_t>(std::lround(row.num("tail", 0) * rate)), 0.0);
        const double noteRel = row.num("nrel", 0.04), noteDecay = row.num("ndecay", 0);
        const double legato = row.num("legato", 0.9);
        size_t pos = 0;
        for (const auto& st : seq) {
            // With legato 0.9 a step of 8820 samples sounds for 7938 and leaves a short gap. Above
            // 1, notes overlap the next step, which works because addTone adds to the buffer.
            size_t sounding = static_cast<size_t>(std::lround(st.len * legato));
            if (&st == &seq.back())
                sounding = buf.size() - pos; // the last step rings into the tail
            // Dividing by the square root keeps a chord's power near that of a single note: four
            // notes each play at half gain.
            for (double f : st.freqs)
                addTone(buf, pos, sounding, rate, f, f, false, v, 0.004, noteRel, noteDecay,
                        1.0 / std::sqrt(static_cast<double>(st.freqs.size())));
            pos += st.len;
        }
        // Overall fade at the very end only, so the last note's tail is not cut with a click.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] *=
                envelope(static_cast<double>(i) / rate, static_cast<double>(buf.size()) / rate, 0, rel, 0);
    } else {
        error = "unknown sound style '" + row.style + "'";
        return false;
    }

    // A sequence of rests leaves the peak at 0 and is rejected, which also avoids dividing by zero
    // below.
    double peak = 0;
    for (double s : buf)
        peak = std::max(peak, std::fabs(s));
    if (peak <= 0) {
        error = "sound is silent";
        return false;
    }
    pcm.resize(buf.size());
    // Scaling by the peak means the gains used above set just the balance between parts. With vol
    // 0.7 the loudest sample becomes about 22937, whatever the raw peak was.
    for (size_t i = 0; i < buf.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(buf[i] / peak * vol, -1.0, 1.0) * 32767.0));
    return true;
}

bool generateSound(const Row& row, const std::string& outDir, const std::string& workDir,
                   const std::string& lame, std::string& error) {
    std::vector<int16_t> pcm;
    int rate = 0;
    if (!synthesize(row, pcm, rate, error))
        return false;
    std::string wav = wavBytes(pcm, rate);
    const std::string out = outDir + "/" + row.name;
    // The size test comes first so the subtraction cannot wrap for names shorter than the
    // extension. The match is case-sensitive.
    auto ends = [&](const char* ext) {
        std::string e(ext);
        return row.name.size() >= e.size() && row.name.compare(row.name.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".wav"))
        return writeFileAtomic(out, wav, error);
    if (!ends(".mp3")) {
        error = "sound '" + row.name + "' is neither .wav nor .mp3";
        return false;
    }
    std::string flat = row.name;
    // Keeps the temporary file directly inside workDir: a/b.mp3 becomes a_b.mp3.wav.
    std::replace(flat.begin(), flat.end(), '/', '_');
    const std::string tmpWav = workDir + "/" + flat + ".wav";
    const std::string tmpMp3 = out + ".tmp";
    if (!writeFileAtomic(tmpWav, wav, error))
        return false;
    std::error_code ec;
    // writeFileAtomic prepared the temporary WAV's folder, but the encoder writes its output
    // itself, so that folder must be made here.
    std::filesystem::create_directories(std::filesystem::path(out).parent_path(), ec);
    bool ok = runLame(lame, tmpWav, tmpMp3, error);
    // The intermediate WAV is deleted whether or not the encoding worked.
    std::filesystem::remove(tmpWav, ec);
    if (ok) {
        // The encoder wrote under a temporary name, so the final name appears after a successful
        // exit and not while encoding is under way.
        std::filesystem::rename(tmpMp3, out, ec);
        if (ec) {
            error = "cannot write " + out;
            ok = false;
        }
    }
    if (!ok)
        std::filesystem::remove(tmpMp3, ec);
    return ok;
}

} // namespace assetgen
