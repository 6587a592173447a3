#include "net/QuorrelNetXmlReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "engine/base/Log.h"
#include "net/wire/RankingWire.h"

namespace {

// No XML_PARSE_NOENT (entity substitution), XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR: an answer's DTD and
// external entities are never loaded. NONET also keeps anything else off the network.
constexpr int kReaderOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 reports some errors (bad bytes for the declared encoding among them) through its own handlers
// whatever the parse options say, and would print one line each: a hostile answer could fill the log.
// While a reader lives, this thread's handlers only count them; the count and the first error's code and
// line become at most one debug line per answer. libxml2's message text is not logged: it may quote bytes
// of the answer, and a registration answer carries the new password.
class ErrorTrap {
  public:
    ErrorTrap()
        : m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext),
          m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(this, &ErrorTrap::onGeneric);
        xmlSetStructuredErrorFunc(this, &ErrorTrap::onStructured);
    }
    ~ErrorTrap() {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
        if (m_count > 0) {
            BV_LOG_DEBUG("net", "ranking answer: %d XML errors, the first code %d at line %d", m_count,
                         m_firstCode, m_firstLine);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    static void onStructured(void* self, xmlErrorPtr error) {
        auto* trap = static_cast<ErrorTrap*>(self);
        if (trap->m_count++ == 0 && error != nullptr) {
            trap->m_firstCode = error->code;
            trap->m_firstLine = error->line;
        }
    }

  private:
    static void onGeneric(void* self, const char*, ...) { ++static_cast<ErrorTrap*>(self)->m_count; }

    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
    int m_count = 0;
    int m_firstCode = 0;
    int m_firstLine = 0;
};

// One reader over the whole answer; no reader (empty or oversized answer) reads as nothing.
class Reader {
  public:
    explicit Reader(const std::string& xml) {
        if (!xml.empty() && xml.size() <= static_cast<size_t>(INT_MAX)) {
            m_reader = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                          kReaderOptions);
        }
        if (m_reader != nullptr) {
            xmlTextReaderSetStructuredErrorHandler(m_reader, &ErrorTrap::onStructured, &m_errors);
        }
    }
    ~Reader() {
        if (m_reader != nullptr) {
            xmlFreeTextReader(m_reader);
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    enum class Event { Start, End, Text, Other, Done };

    // Next node as an event. An empty element (<x/>) reads as its start followed by its end.
    Event next() {
        if (m_pendingEnd) {
            m_pendingEnd = false;
            return Event::End;
        }
        if (m_reader == nullptr) {
            return Event::Done;
        }
        const int read = xmlTextReaderRead(m_reader);
        if (read != 1) {
            // 0 is the end of the document; anything else is a document that broke off.
            m_broken = read != 0;
            return Event::Done;
        }
        switch (xmlTextReaderNodeType(m_reader)) {
        case XML_READER_TYPE_ELEMENT:
            m_pendingEnd = xmlTextReaderIsEmptyElement(m_reader) == 1;
            return Event::Start;
        case XML_READER_TYPE_END_ELEMENT:
            return Event::End;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
            return Event::Text;
        default:
            return Event::Other;
        }
    }
    bool isNamed(const char* name) const {
        const xmlChar* n = xmlTextReaderConstName(m_reader);
        return n != nullptr && strcmp(reinterpret_cast<const char*>(n), name) == 0;
    }
    // No reader could be made, or the document is not whole: known once next() has said Done.
    bool broken() const { return m_reader == nullptr || m_broken; }
    std::string text() const {
        const xmlChar* v = xmlTextReaderConstValue(m_reader);
        return v != nullptr ? std::string(reinterpret_cast<const char*>(v)) : std::string();
    }

  private:
    ErrorTrap m_errors; // first: set before the reader is made, restored after it is freed
    xmlTextReaderPtr m_reader = nullptr;
    bool m_pendingEnd = false;
    bool m_broken = false;
};

// A decimal number within [lo, hi], with optional surrounding blanks; anything else gives -1, which the
// row checks below treat as a bad value.
long parseDecimal(const std::string& text, long lo, long hi) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
        ++p;
    }
    if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) {
        return -1;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < lo || v > hi) {
        return -1;
    }
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') {
        ++end;
    }
    return *end == '\0' ? static_cast<long>(v) : -1;
}

} // namespace

std::string QuorrelNetXmlReader::ReadDataValue(const std::string& xml, const char* child) {
    Reader reader(xml);
    std::string value;
    int state = 0;
    for (Reader::Event e = reader.next(); e != Reader::Event::Done; e = reader.next()) {
        switch (state) {
        case 0:
            if (e == Reader::Event::Start && reader.isNamed(RankingWire::kElementData)) {
                state = 1;
            }
            break;
        case 1:
            if (e == Reader::Event::Start && reader.isNamed(child)) {
                state = 2;
            } else if (e == Reader::Event::End) {
                state = 0;
            }
            break;
        default:
            if (e == Reader::Event::Text) {
                value = reader.text();
            } else if (e == Reader::Event::End) {
                state = 1;
            }
            break;
        }
    }
    return value;
}

QuorrelNetXmlReader::ListRead QuorrelNetXmlReader::ReadRanking(const std::string& xml, RowSink& sink) {
    enum { OUTSIDE = 0, ITEM = 1, NAME = 2, RANK = 3, ME = 4, SCORE = 5 };
    Reader reader(xml);
    // Rank and name carry over from item to item: an item without its own reuses the previous values.
    long rank = -1;
    long score = -1;
    std::string name;
    int index = 0;
    int state = OUTSIDE;
    for (Reader::Event e = reader.next(); e != Reader::Event::Done; e = reader.next()) {
        if (state == OUTSIDE) {
            if (e == Reader::Event::Start && reader.isNamed(RankingWire::kElementItem)) {
                state = ITEM;
            }
            continue;
        }
        if (state == ITEM) {
            if (e == Reader::Event::Start) {
                if (reader.isNamed(RankingWire::kElementScore)) {
                    state = SCORE;
                } else if (reader.isNamed(RankingWire::kElementRank)) {
                    state = RANK;
                } else if (reader.isNamed(RankingWire::kElementName)) {
                    state = NAME;
                } else if (reader.isNamed(RankingWire::kElementMe)) {
                    state = ME;
                }
            } else if (e == Reader::Event::End) {
                state = OUTSIDE;
            }
            continue;
        }
        if (e == Reader::Event::End) {
            state = ITEM;
            continue;
        }
        if (e != Reader::Event::Text) {
            continue;
        }
        if (state == RANK) {
            rank = parseDecimal(reader.text(), INT_MIN, INT_MAX);
        } else if (state == NAME) {
            name = reader.text();
        } else if (state == ME) {
            sink.SetMyIndex(static_cast<int>(parseDecimal(reader.text(), INT_MIN, INT_MAX)));
        } else if (state == SCORE) {
            score = parseDecimal(reader.text(), LONG_MIN, LONG_MAX);
            if (rank < 0 || score < 0 || name.empty()) {
                return ListRead::BadRow;
            }
            sink.SetRanking(index, rank, score, name);
            if (++index >= kMaxRows) {
                // The rest of the answer is not read.
                return ListRead::Rows;
            }
        }
    }
    return reader.broken() ? ListRead::NotADocument : ListRead::Rows;
}
