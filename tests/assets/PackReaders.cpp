/*
 * Loads whole files into memory and decodes just enough of them for tests to compare sizes, names,
 * positions and durations. The format readers start from readFile, walk the bytes, lines or XML
 * nodes, and return an empty optional when a structural check fails. Those with an error parameter
 * put the path and the reason into it; readPng has none, so its callers learn only that it failed.
 * Nothing is kept between calls, and neither pixels nor compressed audio are decoded.
 */
#include "PackReaders.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace packtest {

// Binary mode keeps the bytes exact, which matters because the readers compare offsets with the
// file size. A file that cannot be opened gives an empty optional, while an existing empty file
// gives an empty string, so callers that need content must test for both.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

// Big-endian, as PNG and MPEG headers store numbers: the bytes 00 00 08 00 give 2048. Going
// through uint8_t stops a char above 0x7f from being sign-extended into the higher bits. There is
// no bounds check, so the caller must make sure that four bytes exist at the offset.
uint32_t be32(const std::string& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
// Little-endian counterpart for RIFF fields, with the same demand on the caller: the bytes 22 56
// 00 00 (hex) give 22050.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}
uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// libxml2 allocates the content string and the caller must free it, so it is copied into a
// std::string first. The result therefore outlives the document.
std::string text(xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// Accepts a null node and answers false, so callers can pass the result of nextElement unchecked.
bool is(xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Returns the node itself if it is already an element, so a caller that wants to move on must pass
// n->next. Text and comment nodes are skipped, and null comes back at the end of the list.
xmlNode* nextElement(xmlNode* n) {
    while (n && n->type != XML_ELEMENT_NODE)
        n = n->next;
    return n;
}

// Key/value pairs of a <dict>, in order.
bool dictPairs(xmlNode* dict, std::vector<std::pair<std::string, xmlNode*>>& out) {
    out.clear();
    // Keys and values must alternate strictly. An empty dict succeeds with no pairs; on failure
    // the pairs read so far stay in the output. The stored nodes belong to the document and are
    // valid only until it is freed.
    for (xmlNode* k = nextElement(dict->children); k; k = nextElement(k->next)) {
        if (!is(k, "key"))
            return false;
        xmlNode* v = nextElement(k->next);
        if (!v)
            return false;
        out.emplace_back(text(k), v);
        // Moves onto the value so that the loop's own step lands on the next key; without it the
        // value would be taken for a key.
        k = v;
    }
    return true;
}

} // namespace

std::optional<PngInfo> readPng(const std::string& path) {
    auto b = readFile(path);
    static const char sig[] = "\x89PNG\r\n\x1a\n";
    // 33 bytes are the 8-byte signature plus a complete IHDR chunk: 4 for length, 4 for type, 13
    // of data and 4 of CRC. This size check is what permits the fixed offsets 16 and 20 for width
    // and height.
    if (!b || b->size() < 33 || b->compare(0, 8, sig, 8) != 0 || b->compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    PngInfo info;
    info.width = static_cast<int>(be32(*b, 16));
    info.height = static_cast<int>(be32(*b, 20));
    size_t at = 8;
    // Each chunk takes 12 bytes besides its data: length, type and CRC. The walk goes by the
    // lengths alone and does not compute the CRC.
    while (at + 12 <= b->size()) {
        uint32_t len = be32(*b, at);
        info.chunks.push_back(b->substr(at + 4, 4));
        at += 12 + len;
    }
    // The last chunk must be IEND and end exactly at the end of the file, so a truncated picture
    // or extra bytes after it are rejected.
    if (at != b->size() || info.chunks.empty() || info.chunks.back() != "IEND")
        return std::nullopt;
    return info;
}

bool parseRect(const std::string& s, Rect& r) {
    char tail = 0;
    // The final %c catches trailing text: a character after the closing braces raises the count to
    // 5, and the comparison with 4 fails. Numbers read before a mismatch remain in the rectangle.
    return std::sscanf(s.c_str(), "{{%d,%d},{%d,%d}}%c", &r.x, &r.y, &r.w, &r.h, &tail) == 4;
}

bool parseSize(const std::string& s, int& w, int& h) {
    char tail = 0;
    // Same trailing-character technique, with 2 as the only accepted count.
    return std::sscanf(s.c_str(), "{%d,%d}%c", &w, &h, &tail) == 2;
}

std::optional<Sheet> readSheet(const std::string& path, std::string& error) {
    auto bytes = readFile(path);
    if (!bytes) {
        error = "missing " + path;
        return std::nullopt;
    }
    xmlDoc* doc =
        xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), path.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        error = "not well-formed XML: " + path;
        return std::nullopt;
    }
    Sheet sheet;
    // Frees the document as well as setting the message, so it may run only once, after parsing
    // succeeded, and its result must be returned at once.
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        xmlFreeDoc(doc);
        return std::nullopt;
    };
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!is(root, "plist"))
        return fail("root is not <plist>");
    xmlChar* version = xmlGetProp(root, reinterpret_cast<const xmlChar*>("version"));
    // The comparison is done before the attribute string is freed, and a missing attribute counts
    // as a wrong version.
    bool v1 = version && std::strcmp(reinterpret_cast<const char*>(version), "1.0") == 0;
    xmlFree(version);
    if (!v1)
        return fail("plist version is not 1.0");
    xmlNode* top = nextElement(root->children);
    std::vector<std::pair<std::string, xmlNode*>> pairs;
    if (!is(top, "dict") || !dictPairs(top, pairs))
        return fail("top level is not a dict");
    bool haveFrames = false, haveMeta = false;
    for (auto& [key, value] : pairs) {
        if (key == "frames") {
            haveFrames = true;
            std::vector<std::pair<std::string, xmlNode*>> frames;
            if (!is(value, "dict") || !dictPairs(value, frames))
                return fail("frames is not a dict");
            for (auto& [name, fd] : frames) {
                std::vector<std::pair<std::string, xmlNode*>> fields;
                if (!is(fd, "dict") || !dictPairs(fd, fields))
                    return fail("frame " + name + " is not a dict");
                SheetFrame f;
                bool haveRect = false, haveRotated = false;
                for (auto& [fk, fv] : fields) {
                    if (fk == "frame")
                        haveRect = is(fv, "string") && parseRect(text(fv), f.frame);
                    else if (fk == "offset" && is(fv, "string"))
                        f.offset = text(fv);
                    else if (fk == "rotated") {
                        // A plist boolean is the element itself, <true/> or <false/>, with no text
                        // to read. Any other element leaves the flag unset, and the frame is
                        // refused below.
                        haveRotated = is(fv, "false") || is(fv, "true");
                        f.rotated = is(fv, "true");
                    } else if (fk == "sourceColorRect" && is(fv, "string"))
                        f.sourceColorRect = text(fv);
                    else if (fk == "sourceSize" && is(fv, "string"))
                        f.sourceSize = text(fv);
                }
                // Only the rectangle and the rotation flag are mandatory. The other fields stay
                // empty when absent, and it is left to the caller to compare them.
                if (!haveRect || !haveRotated)
                    return fail("frame " + name + " lacks frame or rotated");
                // A std::map would silently keep the first of two equal names, so the insertion
                // result is checked to report the duplicate.
                if (!sheet.frames.emplace(name, f).second)
                    return fail("frame " + name + " twice");
            }
        } else if (key == "metadata") {
            haveMeta = true;
            std::vector<std::pair<std::string, xmlNode*>> meta;
            if (!is(value, "dict") || !dictPairs(value, meta))
                return fail("metadata is not a dict");
            for (auto& [mk, mv] : meta) {
                // Metadata with an unknown key or an unexpected element type is passed over,
                // leaving the defaults from Sheet: 0 for the numbers and an empty texture name.
                if (mk == "format" && is(mv, "integer"))
                    sheet.format = std::atoi(text(mv).c_str());
                else if (mk == "size" && is(mv, "string"))
                    parseSize(text(mv), sheet.width, sheet.height);
                else if (mk == "textureFileName" && is(mv, "string"))
                    sheet.textureFileName = text(mv);
            }
        }
    }
    // The sheet holds only copied strings and numbers, so the tree can go now. The check below
    // must not use fail, which would free the document a second time.
    xmlFreeDoc(doc);
    if (!haveFrames || !haveMeta) {
        error = path + ": frames or metadata missing";
        return std::nullopt;
    }
    return sheet;
}

int BitmapFont::textWidth(const std::string& text) const {
    int w = 0;
    // Iterating as unsigned char keeps bytes from 128 up as positive glyph ids. A character
    // without a glyph adds nothing, so advances of 10 and 12 with an unknown character between
    // them give 22.
    for (unsigned char c : text) {
        auto it = glyphs.find(c);
        if (it != glyphs.end())
            w += it->second.xadvance;
    }
    return w;
}

std::optional<BitmapFont> readBitmapFont(const std::string& path, std::string& error) {
    auto bytes = readFile(path);
    if (!bytes) {
        error = "missing " + path;
        return std::nullopt;
    }
    BitmapFont f;
    std::istringstream in(*bytes);
    std::string line;
    bool haveInfo = false, haveCommon = false;
    while (std::getline(in, line)) {
        // Reading by words also drops a carriage return left at the end of the line, since the
        // file was read in binary mode.
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        std::map<std::string, std::string> kv;
        std::string tok;
        while (ls >> tok) {
            size_t eq = tok.find('=');
            if (eq == std::string::npos)
                continue;
            std::string v = tok.substr(eq + 1);
            if (!v.empty() && v.front() == '"') {
                // Quoted values may hold spaces: read on to the closing quote.
                while (v.size() < 2 || v.back() != '"') {
                    std::string more;
                    // The extra words go into their own variable because tok still holds the key.
                    // Running out of words ends the loop, so a missing closing quote cannot make
                    // it spin.
                    if (!(ls >> more))
                        break;
                    v += " " + more;
                }
                // Strips the surrounding quotes, so "My Font" is stored without them. A lone quote
                // becomes an empty value.
                v = v.substr(1, v.size() >= 2 ? v.size() - 2 : 0);
            }
            kv[tok.substr(0, eq)] = v;
        }
        // A missing key yields -99999 rather than 0, so that it stands apart from a genuine zero
        // such as x=0.
        auto num = [&](const char* k) { return kv.count(k) ? std::atoi(kv[k].c_str()) : -99999; };
        if (tag == "info") {
            haveInfo = true;
        } else if (tag == "common") {
            haveCommon = true;
            f.lineHeight = num("lineHeight");
            f.base = num("base");
            f.scaleW = num("scaleW");
            f.scaleH = num("scaleH");
            f.pages = num("pages");
        } else if (tag == "page") {
            f.pageFiles[num("id")] = kv["file"];
        } else if (tag == "chars") {
            f.count = num("count");
        } else if (tag == "char") {
            Glyph g{num("id"),      num("x"),       num("y"),        num("width"), num("height"),
                    num("xoffset"), num("yoffset"), num("xadvance"), num("page")};
            // Glyphs are keyed by id, and a repeated id is an error; otherwise the second
            // definition would vanish unnoticed.
            if (!f.glyphs.emplace(g.id, g).second) {
                error = path + ": char " + std::to_string(g.id) + " twice";
                return std::nullopt;
            }
        }
    }
    if (!haveInfo || !haveCommon) {
        error = path + ": info or common line missing";
        return std::nullopt;
    }
    return f;
}

std::optional<Wave> readWave(const std::string& path, std::string& error) {
    auto b = readFile(path);
    if (!b || b->size() < 44 || b->compare(0, 4, "RIFF") != 0 || b->compare(8, 4, "WAVE") != 0) {
        error = path + ": not a RIFF WAVE file";
        return std::nullopt;
    }
    // The RIFF size leaves out the first 8 bytes, the tag and the size field itself. A 44-byte
    // header with 100 samples of 16 bits makes 244 bytes, so the field must hold 236.
    if (le32(*b, 4) + 8 != b->size()) {
        error = path + ": RIFF size does not match the file";
        return std::nullopt;
    }
    Wave w;
    bool haveFmt = false, haveData = false;
    size_t at = 12;
    while (at + 8 <= b->size()) {
        std::string id = b->substr(at, 4);
        uint32_t len = le32(*b, at + 4);
        // Checked before any of the chunk's data is read, since the little-endian helpers do not
        // check bounds themselves.
        if (at + 8 + len > b->size()) {
            error = path + ": chunk " + id + " runs past the end";
            return std::nullopt;
        }
        if (id == "fmt " && len >= 16) {
            haveFmt = true;
            w.format = le16(*b, at + 8);
            w.channels = le16(*b, at + 10);
            w.rate = static_cast<int>(le32(*b, at + 12));
            uint32_t byteRate = le32(*b, at + 16);
            uint16_t align = le16(*b, at + 20);
            w.bits = le16(*b, at + 22);
            // The derived fields must agree with the basic ones: 1 channel of 16 bits at 22050 Hz
            // needs an alignment of 2 and a byte rate of 44100.
            if (align != w.channels * w.bits / 8 || byteRate != static_cast<uint32_t>(w.rate) * align) {
                error = path + ": inconsistent fmt chunk";
                return std::nullopt;
            }
        } else if (id == "data") {
            haveData = true;
            // Takes the data as 16-bit values whatever the declared depth, so the caller must
            // check bits before trusting the samples. An odd last byte is ignored.
            for (size_t i = 0; i + 1 < len; i += 2)
                w.samples.push_back(static_cast<short>(le16(*b, at + 8 + i)));
        }
        // RIFF chunks start on even offsets: a chunk with 5 data bytes is followed by one padding
        // byte, so the step is 14.
        at += 8 + len + (len & 1);
    }
    if (!haveFmt || !haveData) {
        error = path + ": fmt or data chunk missing";
        return std::nullopt;
    }
    return w;
}

std::optional<Mp3Info> readMp3(const std::string& path, std::string& error) {
    auto b = readFile(path);
    if (!b || b->size() < 4) {
        error = path + ": missing or empty";
        return std::nullopt;
    }
    Mp3Info info;
    size_t at = 0;
    if (b->compare(0, 3, "ID3") == 0 && b->size() >= 10) {
        info.id3 = true;
        // The ID3v2 size uses only 7 bits of each byte: 00 00 02 01 means 2 * 128 + 1 = 257. It
        // excludes the 10-byte tag header, so the audio then starts at 267.
        size_t sz = ((uint8_t((*b)[6]) & 0x7f) << 21) | ((uint8_t((*b)[7]) & 0x7f) << 14) |
                    ((uint8_t((*b)[8]) & 0x7f) << 7) | (uint8_t((*b)[9]) & 0x7f);
        at = 10 + sz;
    }
    // Bitrates in kbit/s by header index, br1 for MPEG-1 and br2 for the lower-rate versions.
    // Indexes 0 and 15 are refused below, so their entries are never used.
    static const int br1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    static const int br2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
    static const int sr[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    long samples = 0;
    while (at + 4 <= b->size()) {
        if (b->size() - at == 128 && b->compare(at, 3, "TAG") == 0)
            break; // ID3v1 trailer
        uint32_t h = be32(*b, at);
        // A frame header starts with eleven set bits. Since each frame's length leads straight to
        // the next header, anything else at this offset is treated as damage, not searched past.
        if ((h & 0xffe00000u) != 0xffe00000u) {
            error = path + ": no frame sync at byte " + std::to_string(at);
            return std::nullopt;
        }
        int ver = (h >> 19) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        int layer = (h >> 17) & 3; // 1 = Layer III
        int bri = (h >> 12) & 15, sri = (h >> 10) & 3, pad = (h >> 9) & 1, mode = (h >> 6) & 3;
        if (ver == 1 || layer != 1 || bri == 0 || bri == 15 || sri == 3) {
            error = path + ": bad frame header at byte " + std::to_string(at);
            return std::nullopt;
        }
        int vi = ver == 3 ? 0 : ver == 2 ? 1 : 2;
        int rate = sr[vi][sri];
        int kbps = vi == 0 ? br1[bri] : br2[bri];
        // Frame length in bytes, rounded down, plus the optional padding byte. At 128 kbit/s and
        // 44100 Hz, MPEG-1 gives 144000 * 128 / 44100 = 417; at 64 kbit/s and 22050 Hz, MPEG-2
        // gives 208.
        size_t len = static_cast<size_t>((vi == 0 ? 144000 : 72000) * kbps / rate + pad);
        if (info.frames == 0) {
            info.rate = rate;
            // Mode 3 is mono and the other three modes are two-channel. Only the first frame
            // decides the channel count.
            info.channels = mode == 3 ? 1 : 2;
        } else if (rate != info.rate) {
            error = path + ": sample rate changes mid-stream";
            return std::nullopt;
        }
        // A Layer III frame carries 1152 samples per channel in MPEG-1 and 576 in the lower-rate
        // versions, whatever its bitrate.
        samples += vi == 0 ? 1152 : 576;
        ++info.frames;
        at += len;
    }
    // If the last frame overshoots, the subtraction wraps to a huge number and cannot equal 128,
    // so only the trailer that ended the loop is let through.
    if (at != b->size() && !(b->size() - at == 128)) {
        error = path + ": last frame runs past the end";
        return std::nullopt;
    }
    if (info.frames == 0) {
        error = path + ": no MPEG audio frames";
        return std::nullopt;
    }
    // Samples are counted per channel, so stereo needs no correction: 100 MPEG-2 frames at 22050
    // Hz are 57600 samples, or about 2.6 seconds. The check for zero frames above also keeps the
    // rate from being 0 here.
    info.seconds = static_cast<double>(samples) / info.rate;
    return info;
}

} // namespace packtest
